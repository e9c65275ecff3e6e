// Size edits named on the command line, made in a new copy of the file.
#pragma once

#include <cstddef>

#include "console/console.h"
#include "edits/edit_request.h"

namespace edits {

// Checks the whole request against the file, then writes the copy with every
// selected object changed, or refuses before anything is written. Returns the
// exit status: 0, 1 for a refusal, 255 for a failed read or write.
int runBatchEdit(console::Console& con, const EditRequest& request);

// What the edit of one file of many came to.
struct EditTally {
  size_t changed = 0;
  size_t skipped = 0;
  bool unchanged = false;  // nothing to change there: nothing written
};

// runBatchEdit for one file of many, whose counts go to tally: a file in
// which the selection finds nothing to change is told and left unchanged,
// not refused.
int runEditOfMany(console::Console& con, const EditRequest& request, EditTally& tally);

}  // namespace edits

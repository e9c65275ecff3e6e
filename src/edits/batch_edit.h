// Size edits named on the command line, made in a new copy of the file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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
  // Its report was told whole; in a text report its last line tells the file.
  bool reported = false;
  // A new output published without its flush (flushLater): a descriptor open
  // on it from before its bytes were written, for the caller to flush before
  // telling it written, then close; -1 when none.
  int flushFd = -1;
};

// What an edit tells of the folder it made for its output; one file of many
// leaves it to the caller, which tells it once for the run.
std::string madeFolderMessage(const std::string& folder);
// What an edit tells of its output, in place, whose flush failed with error.
std::string notOnDiskMessage(const std::string& output, int error);

// runBatchEdit for one file of many, whose counts go to tally: a file in
// which the selection finds nothing to change is told and left unchanged,
// not refused. Each line of its text report starts with lead.
int runEditOfMany(console::Console& con, const EditRequest& request, EditTally& tally, std::string_view lead);

}  // namespace edits

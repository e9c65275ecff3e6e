// What an edit tells: its changes and skips, as text or as one JSON document
// on standard output, its warnings, and how it ends when it is not done.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "edits/edit_changes.h"
#include "edits/edit_request.h"
#include "output/transaction.h"

namespace edits {

// Each skip, on the error stream.
void reportSkips(console::Console& con, const EditChanges& changes);

// Refuses an edit that changes nothing, after its skips, saying why.
[[noreturn]] void refuseNothingToChange(console::Console& con, const EditChanges& changes);

// One file of many that holds nothing to change: its skips and, as text, that
// it is left unchanged.
void reportUnchanged(console::Console& con, const EditChanges& changes, std::string_view lead);

// What the edit changed and skipped, as the request's format has it, with a
// warning for each change against the direction asked for. Each line of the
// text report starts with lead: a run of many names the file there.
void reportResults(console::Console& con, const EditChanges& changes, std::string_view lead = "");

// Tells how the files' transaction ended, when not done: a refusal, or a
// failure with whatever of the run is in place.
[[noreturn]] void endWithOutcome(console::Console& con, const output::Result& result);

// Where a done edit's files are, as a failure after it tells them: the kept
// original, published first, then the output.
std::vector<std::string> whatIsInPlace(const EditRequest& request);

}  // namespace edits

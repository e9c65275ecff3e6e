// The edit of a plan: the plan read into an edit's request, then the edit.
#pragma once

#include <string>

#include "console/console.h"
#include "edits/batch_edit.h"

namespace edits {

// Reads the plan at planPath ("-" for standard input) and makes its edit:
// refused whole, status 1, when any entry is wrong. byPlace: each row's object
// is found by its place (--match place), a row found nowhere or more than
// once left out, status 3 when any is.
int runPlannedEdit(console::Console& con, EditRequest& request, const std::string& planPath, bool byPlace = false);

}  // namespace edits

// The edit of a plan: the plan read into an edit's request, then the edit.
#pragma once

#include <string>

#include "console/console.h"
#include "edits/batch_edit.h"

namespace edits {

// Reads the plan at planPath ("-" for standard input) and makes its edit:
// refused whole, status 1, when any entry is wrong.
int runPlannedEdit(console::Console& con, EditRequest& request, const std::string& planPath);

}  // namespace edits

// A plan by place made a plan by offset: each row's object found in the
// version of the input that the edit reads, by its type, raw position and
// (for a building) kind, so that edits carry over to a new export of a file.
#pragma once

#include <cstddef>
#include <string>

#include "console/console.h"
#include "edits/edit_request.h"

namespace edits {

// The request of request's rows by place found once each in the input open
// as inputFd, as a plan by offset; the other rows are left out. Refuses, after
// telling the rows left out, when no row is found.
EditRequest findByPlace(console::Console& con, int inputFd, const EditRequest& request);

// How many of a plan's rows by place were found once, and so applied, and how many were left out.
size_t rowsApplied(const plans::Places& places);
size_t rowsLeftOut(const plans::Places& places);

// Each row left out, on its own line of the error stream, in the plan's order.
void reportLeftOut(console::Console& con, const EditRequest& request);

// The JSON report's array of the rows left out, and its counts, as members.
std::string leftOutMembers(const EditRequest& request);

}  // namespace edits

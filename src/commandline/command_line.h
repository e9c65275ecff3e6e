// The program's arguments: help, version, listings and edits without questions.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"

namespace commandline {

// Runs what arguments (the program's name left out) ask for and returns the exit
// status; never ends the process itself, so that it can run in-process. The
// arguments are let go once parsed, so that a run over many files does not
// hold them beside its own names.
int runCommandLine(console::Console& con, std::vector<std::string> arguments);

}  // namespace commandline

// How a form of the command line refuses a wrong argument and runs what
// it produces.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "common/run.h"
#include "common/status.h"
#include "common/words.h"
#include "console/console.h"

namespace commandline {

// Tells problem with a pointer to the help; the status of a wrong argument.
int usageError(console::Console& con, const std::string& problem);

// Runs form, whose product is standard output. When standard output was closed
// at the start, the form does not run at all: nothing is read or written for a
// reader that is not there. A listing ends at the first failed write to it.
template <typename Run>
int produce(console::Console& con, bool listing, Run form) {
  if (con.outClosedAtStart) {
    console::reportProblem(con, "standard output is closed; nothing was read or written");
    return common::STATUS_SYSTEM_ERROR;
  }
  con.endAtFailedWrite = listing;
  return form();
}

// CLI11's message as one line starting in lower case, like the program's own.
std::string parseProblem(const CLI::ParseError& error);

// For the first argument that looks like a long option but is none, the
// option it most likely means: " (did you mean --enlarge?)"; else nothing.
// A word of one dash ("-enlarge", "-enlage") is taken for a long option too.
std::string optionSuggestion(const CLI::App& app, const std::vector<std::string>& arguments);

// The first argument before "--" that is a long option with one dash
// ("-select"), which CLI11 could take for a short option and its value
// ("-s elect"); else nothing.
std::string oneDashOption(const CLI::App& app, const std::vector<std::string>& arguments);

using common::quoted;

}  // namespace commandline

// The program's help: the usage lines, what it does, CLI11's lists of the
// options, the forms of OBJECT, the kinds and the exit statuses.
#pragma once

#include <CLI/CLI.hpp>
#include <span>
#include <string>

#include "scenery/edit_rules.h"

namespace commandline {

// Sets app's help and version, with their flags.
void describeProgram(CLI::App& app);

// The factors as a list for people: "2, 4 or 8".
std::string factorList(std::span<const scenery::FactorCode> factors);

}  // namespace commandline

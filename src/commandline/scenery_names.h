// The scenery NAMEs of the command line and the files they name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"

namespace commandline {

// name without a last ".sc1" in any case.
std::string withoutExtension(std::string_view name);

// The file that name names: name itself where it ends in ".sc1", else with it.
std::string sceneryPath(std::string_view name);

// Finds the file to read for a NAME given: NAME.sc1, or the name that
// output::findInput takes in its place, NAME itself among them. Returns the
// status of a refusal, told here, or nothing when path is set.
std::optional<int> findInputPath(console::Console& con, const std::string& name, std::string& path);

}  // namespace commandline

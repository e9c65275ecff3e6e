// The read-only listing of a scenery file's objects, for people and for programs.
#pragma once

#include <string>

#include "console/console.h"

namespace commandline {

enum class ListFormat { text, tsv, json };

// Prints every object of every editable type in the file at path, in the order
// and with the numbers that the dialogue's walk gives them. Opens the file for
// reading only and writes nothing. Returns the exit status.
int listObjects(console::Console& con, const std::string& path, ListFormat format);

}  // namespace commandline

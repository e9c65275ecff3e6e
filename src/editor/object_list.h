// The read-only listing of a scenery file's objects.
#pragma once

#include <string_view>

#include "console/console.h"

namespace editor {

// Prints every object of every editable type in name + ".sc1", in the order and
// with the numbers that the dialogue's walk gives them. Opens the file for
// reading only and writes nothing. Returns the exit status.
int listObjects(console::Console& con, std::string_view name);

}  // namespace editor

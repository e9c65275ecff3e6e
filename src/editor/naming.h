// How the output file's name is made from the typed name.
#pragma once

#include <string>
#include <string_view>

namespace editor {

constexpr char SCENERY_EXTENSION[] = ".sc1";

// The typed name with "_" appended, or with its last character replaced by "_"
// when the name, or its part after the last "\", ":" or "/", has 8 or more characters.
std::string outputBaseName(std::string_view typedName);

}  // namespace editor

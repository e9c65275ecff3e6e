// How the output file's name is made from the typed name.
#pragma once

#include <string>
#include <string_view>

namespace editor {

constexpr char SCENERY_EXTENSION[] = ".sc1";

// The typed name with "_" appended, or with its last character replaced by "_"
// when the name, or its part after the last "\", ":" or "/", has 8 characters.
std::string outputBaseName(std::string_view typedName);

// Whether two paths name the same file: the same text, or the same device and inode.
bool sameFile(const char* a, const char* b);

}  // namespace editor

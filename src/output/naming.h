// How the output file's name is made from the typed name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace output {

constexpr char SCENERY_EXTENSION[] = ".sc1";

// The typed name with "_" appended, or with its last character replaced by "_"
// when the whole name has exactly 8 characters or its part after the last "\",
// ":" or "/" has 8 or more. Characters are counted in UTF-8 where the name is
// valid UTF-8, and as bytes where it is not.
std::string outputBaseName(std::string_view typedName);

// The file to read for a scenery file's path, which ends in ".sc1" in some case.
struct InputName {
  std::string path;    // what is read
  std::string second;  // another file that path could be; then the name is refused
};

// path, when something is there. Where nothing is, the one name that differs
// from it only in the case of ".sc1", as the systems the format was made on
// would find it; then asGiven, when it is not empty and something is there.
InputName findInput(const std::string& path, const std::string& asGiven = {});

// What to do about a scenery file that the command line names and that cannot
// be opened, to put after the reason: for a folder, the pattern that names
// the scenery files in it; where nothing is there, the nearest ".sc1" name in
// its folder, told apart in any case; else nothing.
std::string inputWayOut(const std::string& path, const platform::Opened& opened);

// Why a name that leads to two files is refused, without a full stop.
std::string ambiguousInputReason(const std::string& path, const InputName& found);

// Why an existing path of the given kind, a symbolic link or not a regular
// file, cannot be the output file; without a full stop.
std::string unusableOutputReason(std::string_view path, platform::FileKind kind);

}  // namespace output

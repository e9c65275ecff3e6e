/*
 * Derives an output base name from the typed one by string work alone, and separately tests
 * whether two paths lead to one file.
 */
#include "editor/naming.h"

#include <cstring>
#include <sys/stat.h>

namespace editor {

std::string outputBaseName(std::string_view typedName) {
  // Names of at most 8 characters were the rule where scenery files came from.
  const size_t SHORT_NAME_LIMIT = 8;
  size_t separator = typedName.find_last_of("\\:/");
  size_t lastPart = separator == std::string_view::npos ? typedName.size() : typedName.size() - separator - 1;
  std::string base(typedName);
  // "C:\ABCDE" is 8 characters long, so it becomes "C:\ABCD_" although its last part has 5.
  if (typedName.size() == SHORT_NAME_LIMIT || lastPart >= SHORT_NAME_LIMIT) {
    base.back() = '_';
  } else {
    base += '_';
  }
  return base;
}

bool sameFile(const char* a, const char* b) {
  if (std::strcmp(a, b) == 0) return true;
  struct stat first, second;
  // A path that cannot be examined counts as different.
  if (stat(a, &first) != 0 || stat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace editor

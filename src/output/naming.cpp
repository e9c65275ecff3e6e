#include "output/naming.h"


namespace output {

std::string outputBaseName(std::string_view typedName) {
  // Names of at most 8 characters were the rule where scenery files came from.
  const size_t SHORT_NAME_LIMIT = 8;
  size_t separator = typedName.find_last_of("\\:/");
  size_t lastPart = separator == std::string_view::npos ? typedName.size() : typedName.size() - separator - 1;
  std::string base(typedName);
  if (typedName.size() == SHORT_NAME_LIMIT || lastPart >= SHORT_NAME_LIMIT) {
    base.back() = '_';
  } else {
    base += '_';
  }
  return base;
}

std::string unusableOutputReason(std::string_view path, platform::FileKind kind) {
  std::string text(path);
  if (kind == platform::FileKind::link) return text + " is a symbolic link; the output file is never written through one";
  return text + " is " + platform::kindName(kind) + ", not a regular file; it cannot be the output file";
}

}  // namespace output

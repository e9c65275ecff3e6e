#include "commandline/scenery_names.h"

#include <cctype>

#include "commandline/usage.h"
#include "common/status.h"
#include "output/naming.h"

namespace commandline {
namespace {

// Whether name ends in ".sc1" in any case: such a name is taken as it is.
bool hasExtension(std::string_view name) {
  std::string_view extension = output::SCENERY_EXTENSION;
  if (name.size() < extension.size()) return false;
  std::string_view end = name.substr(name.size() - extension.size());
  for (size_t i = 0; i < end.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(end[i])) != extension[i]) return false;
  }
  return true;
}

}  // namespace

std::string withoutExtension(std::string_view name) {
  if (hasExtension(name)) name.remove_suffix(std::string_view(output::SCENERY_EXTENSION).size());
  return std::string(name);
}

std::string sceneryPath(std::string_view name) {
  return hasExtension(name) ? std::string(name) : std::string(name) + output::SCENERY_EXTENSION;
}

std::optional<int> findInputPath(console::Console& con, const std::string& name, std::string& path) {
  if (name == "-") {
    return usageError(con, "the scenery NAME cannot be '-': the file is read by name, not from standard input");
  }
  std::string named = sceneryPath(name);
  output::InputName found = output::findInput(named, named == name ? "" : name);
  if (!found.second.empty()) {
    console::reportProblem(con, output::ambiguousInputReason(named, found));
    return common::finishOutput(con, common::STATUS_REFUSED);
  }
  path = found.path;
  return std::nullopt;
}

}  // namespace commandline

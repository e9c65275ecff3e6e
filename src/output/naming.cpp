#include "output/naming.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "common/utf8.h"
#include "common/words.h"

namespace output {
namespace {

// Where each character of text starts, when text is valid UTF-8.
bool characterStarts(std::string_view text, std::vector<size_t>& starts) {
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    size_t length = common::utf8Sequence(text, at, code);
    if (length == 0) return false;
    starts.push_back(at);
    at += length;
  }
  return true;
}

bool exists(const std::string& path) {
  int error = 0;
  // One that cannot be looked at is there to be opened, and its failure told.
  return platform::kindOf(path.c_str(), error) != platform::FileKind::missing;
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The ".sc1" name in path's folder nearest to path's own, compared in lower
// case without the extension, with the folder as path gives it; empty when
// none is near. Of names as near, the first in order.
std::string nearestSceneryName(const std::string& path) {
  const std::string_view extension = SCENERY_EXTENSION;
  size_t slash = path.find_last_of(platform::FOLDER_SEPARATORS);
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string_view own = std::string_view(path).substr(folder.size());
  std::string wanted = lowerCase(own);
  if (wanted.ends_with(extension)) wanted.resize(wanted.size() - extension.size());
  std::vector<std::string> names = platform::namesInFolder(folder);
  std::sort(names.begin(), names.end());
  std::vector<std::string> stems(names.size());
  std::vector<std::string_view> near;
  for (size_t i = 0; i < names.size(); ++i) {
    stems[i] = lowerCase(names[i]);
    // The name itself, where it cannot be opened (a dangling link), is no way out.
    if (!stems[i].ends_with(extension) || names[i] == own) continue;
    stems[i].resize(stems[i].size() - extension.size());
    near.push_back(stems[i]);
  }
  std::string_view nearest = common::nearestName(wanted, near).name;
  for (size_t i = 0; i < names.size() && !nearest.empty(); ++i) {
    if (stems[i].data() == nearest.data()) return folder + names[i];
  }
  return "";
}

}  // namespace

std::string inputWayOut(const std::string& path, const platform::Opened& opened) {
  if (opened.notRegular && opened.kind == platform::FileKind::directory && !path.empty()) {
    bool separated = std::string_view(platform::FOLDER_SEPARATORS).find(path.back()) != std::string_view::npos;
    return "; to name the scenery files in it, give " + path + (separated ? "" : "/") + "*" + SCENERY_EXTENSION;
  }
  if (opened.notRegular || opened.error != ENOENT) return "";
  std::string nearest = nearestSceneryName(path);
  return nearest.empty() ? "" : "; did you mean " + common::quoted(nearest) + "?";
}

InputName findInput(const std::string& path, const std::string& asGiven) {
  InputName found{path, ""};
  if (exists(path)) return found;
  size_t extensionLength = sizeof SCENERY_EXTENSION - 1;
  std::string stem = path.substr(0, path.size() - std::min(path.size(), extensionLength));
  bool foundOne = false;
  // ".sc1" has two letters, so four spellings.
  for (const char* extension : {".sc1", ".sC1", ".Sc1", ".SC1"}) {
    std::string other = stem + extension;
    if (other == path || !exists(other)) continue;
    (foundOne ? found.second : found.path) = other;
    foundOne = true;
  }
  if (!foundOne && !asGiven.empty() && exists(asGiven)) found.path = asGiven;
  return found;
}

std::string ambiguousInputReason(const std::string& path, const InputName& found) {
  return "there is no " + path + ", and both " + found.path + " and " + found.second +
         " differ from it only in the case of the extension, so which to read is not known";
}

std::string outputBaseName(std::string_view typedName) {
  // Names of at most 8 characters were the rule where scenery files came from.
  const size_t SHORT_NAME_LIMIT = 8;
  size_t separator = typedName.find_last_of("\\:/");
  size_t partStart = separator == std::string_view::npos ? 0 : separator + 1;
  // Characters, not bytes, where the name is UTF-8; bytes where it is not.
  std::vector<size_t> starts;
  if (!characterStarts(typedName, starts)) {
    starts.clear();
    for (size_t at = 0; at < typedName.size(); ++at) starts.push_back(at);
  }
  size_t characters = starts.size();
  size_t partCharacters = 0;
  for (size_t start : starts) partCharacters += start >= partStart ? 1 : 0;
  std::string base(typedName);
  if (characters == SHORT_NAME_LIMIT || partCharacters >= SHORT_NAME_LIMIT) {
    base.resize(starts.back());
  }
  return base + '_';
}

std::string unusableOutputReason(std::string_view path, platform::FileKind kind) {
  std::string text(path);
  if (kind == platform::FileKind::link)
    return text + " is a symbolic link; the output file is never written through one";
  return text + " is " + platform::kindName(kind) + ", not a regular file; it cannot be the output file";
}

}  // namespace output

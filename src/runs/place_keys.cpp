#include "runs/place_keys.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <vector>

#include "common/case_fold.h"
#include "platform/files.h"

namespace runs {
namespace {

// A name as a file system that compares names so would.
std::string compared(const std::string& name, platform::NameMatch match) {
  if (match == platform::NameMatch::exact) return name;
  std::string utf8;
  if (!platform::nameAsUtf8(name, utf8)) return name;
  // Where the file system does not tell, the widest folding.
  bool simple = match == platform::NameMatch::folded;
  return common::caseFolded(utf8, simple ? common::CaseFolding::simple : common::CaseFolding::full);
}

std::string identityKey(const platform::FolderNames& names) {
  char text[64];
  std::snprintf(text, sizeof text, "%llx:%llx:%llx", static_cast<unsigned long long>(names.identity[0]),
                static_cast<unsigned long long>(names.identity[1]), static_cast<unsigned long long>(names.identity[2]));
  return text;
}

// Where path's last part starts, past its folder's separator; 0 for none.
size_t lastPartAt(std::string_view path) {
  size_t slash = path.find_last_of(platform::FOLDER_SEPARATORS);
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

// The names are taken as the bytes given, never through another encoding and
// back, so that two that differ stay two.
const PlaceKeys::Folder& PlaceKeys::folderOf(const std::string& given) {
  auto [known, fresh] = folders_.emplace(given, Folder());
  if (!fresh) return known->second;
  Folder& folder = known->second;
  // The nearest folder that is there stands for the ones still to be made in
  // it, which take its file system and, where folders fold case each on its
  // own, its flag.
  std::string there = given.empty() ? "." : given;
  std::vector<std::string> toMake;
  platform::FolderNames names;
  int looked = 0;
  while ((looked = platform::lookAtFolder(there.c_str(), names)) == ENOENT || looked == ENOTDIR) {
    size_t at = lastPartAt(there);
    std::string part = there.substr(at);
    if (part.empty() || part == ".") break;
    toMake.push_back(part);
    if (at == 0) {
      there = ".";
    } else if (at == 1 || there[at - 2] == ':') {
      there.resize(at);  // a root keeps its separator
    } else {
      there.resize(at - 1);
    }
  }
  if (looked == 0) {
    folder.match = names.match;
    folder.key = identityKey(names);
    folder.exact = folder.key;
  } else {
    // Nothing here can be looked at: only the text tells, and it may be of a
    // file system that ignores case.
    folder.match = platform::NameMatch::unknown;
    folder.key = "?" + compared(there, folder.match);
    folder.exact = "?" + there;
  }
  for (auto part = toMake.rbegin(); part != toMake.rend(); ++part) {
    folder.key += "/" + compared(*part, folder.match);
    folder.exact += "/" + *part;
  }
  return folder;
}

Place PlaceKeys::of(const std::string& path) {
  size_t at = lastPartAt(path);
  std::string folderText = path.substr(0, at);
  // "a/b/" and "a/b" are one folder, and "/" is itself.
  while (folderText.size() > 1 && lastPartAt(folderText) == folderText.size() &&
         folderText[folderText.size() - 2] != ':') {
    folderText.pop_back();
  }
  const Folder& folder = folderOf(folderText);
  std::string name = path.substr(at);
  Place place;
  place.key = folder.key + "/" + compared(name, folder.match);
  place.exact = folder.exact + "/" + name;
  place.match = folder.match;
  place.folder = folderText.empty() ? "." : folderText;
  return place;
}

}  // namespace runs

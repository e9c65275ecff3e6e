#include "commandline/place_keys.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "common/case_fold.h"

namespace commandline {
namespace {

namespace fs = std::filesystem;

// A name as a file system that compares names so would.
std::string compared(const std::string& name, platform::NameMatch match) {
  if (match == platform::NameMatch::exact) return name;
  std::string utf8;
  if (!platform::nameAsUtf8(name, utf8)) return name;
  return common::caseFolded(utf8);
}

std::string identityKey(const platform::FolderNames& names) {
  char text[64];
  std::snprintf(text, sizeof text, "%llx:%llx:%llx", static_cast<unsigned long long>(names.identity[0]),
                static_cast<unsigned long long>(names.identity[1]), static_cast<unsigned long long>(names.identity[2]));
  return text;
}

}  // namespace

const PlaceKeys::Folder& PlaceKeys::folderOf(const std::string& given) {
  auto [known, fresh] = folders_.emplace(given, Folder());
  if (!fresh) return known->second;
  Folder& folder = known->second;
  std::error_code error;
  fs::path there = fs::absolute(given.empty() ? "." : given, error);
  if (error) {
    // Nothing here can be looked at: only the text tells, and it may be of a
    // file system that ignores case.
    folder.exact = given;
    folder.match = platform::NameMatch::unknown;
    folder.key = "?" + compared(given, folder.match);
    return folder;
  }
  // The nearest folder that is there stands for the ones still to be made in
  // it, which take its file system and, where folders fold case each on its
  // own, its flag.
  fs::path toMake;
  platform::FolderNames names;
  int looked = 0;
  while ((looked = platform::lookAtFolder(there.string().c_str(), names)) == ENOENT || looked == ENOTDIR) {
    if (!there.has_relative_path()) break;
    toMake = toMake.empty() ? there.filename() : there.filename() / toMake;
    there = there.parent_path();
  }
  toMake = toMake.lexically_normal();
  fs::path place = fs::canonical(there, error);
  folder.exact = ((error ? there : place) / toMake).generic_string();
  if (!folder.exact.empty() && folder.exact.back() == '/' && toMake.empty()) folder.exact.pop_back();
  if (looked == 0) {
    folder.match = names.match;
    folder.key = identityKey(names);
  } else {
    folder.match = platform::NameMatch::unknown;
    folder.key = "?" + compared(there.generic_string(), folder.match);
  }
  for (const fs::path& name : toMake) {
    if (!name.empty() && name != ".") folder.key += "/" + compared(name.string(), folder.match);
  }
  return folder;
}

Place PlaceKeys::of(const std::string& path) {
  fs::path given(path);
  std::string folderText = given.parent_path().generic_string();
  const Folder& folder = folderOf(folderText);
  std::string name = given.filename().generic_string();
  Place place;
  place.key = folder.key + "/" + compared(name, folder.match);
  place.exact = folder.exact + "/" + name;
  place.match = folder.match;
  place.folder = folderText.empty() ? "." : folderText;
  return place;
}

}  // namespace commandline

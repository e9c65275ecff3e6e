// Where the paths of a run lead, as keys that are equal when the file system
// would take two paths for one name, also for files that are not there yet.
#pragma once

#include <map>
#include <string>

#include "platform/folder_names.h"

namespace runs {

struct Place {
  // Equal for two paths that lead to one name: the folder by its identity
  // where it is there, and the rest as the file system compares names.
  std::string key;
  // The folder by its identity, and the rest as given: equal only for the
  // same name in the same folder.
  std::string exact;
  platform::NameMatch match = platform::NameMatch::exact;
  std::string folder;  // as the path gives it, "." when it gives none
};

// Looks up each folder once.
class PlaceKeys {
 public:
  Place of(const std::string& path);

 private:
  struct Folder {
    std::string key;
    std::string exact;
    platform::NameMatch match = platform::NameMatch::exact;
  };
  const Folder& folderOf(const std::string& folder);

  std::map<std::string, Folder> folders_;
};

}  // namespace runs

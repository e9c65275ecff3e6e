// How a folder's file system tells the names in it apart, so that two names
// about to be made can be known to be one before either is written. Each
// system has its own folder_names_<system>.cpp. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

enum class NameMatch {
  exact,        // names differ whenever their bytes do
  folded,       // names that differ in case letter by letter are one name
  foldedFully,  // and those that fold alike with letters that fold to several ("ß", "ss")
  unknown,      // the file system decides, and does not say how (FUSE, a network share)
};

struct FolderNames {
  uint64_t identity[3] = {0, 0, 0};  // the same for every path to the folder
  NameMatch match = NameMatch::exact;
};

// The folder at path (links followed): 0, ENOENT or ENOTDIR when no folder is
// there, or the errno of another failure to look at it. Where the folder can be
// found but not read, its identity and file system still tell; what only its
// own flags could say is then unknown.
int lookAtFolder(const char* path, FolderNames& folder);

// name, as given to this layer, in UTF-8 for comparing: on Windows converted
// from the code page that narrow names are in; elsewhere as it is. False when
// it cannot be converted.
bool nameAsUtf8(const std::string& name, std::string& utf8);

}  // namespace platform

// A small file system of the test's own, for what a full disk or a read-only
// mount does to the program.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/temp_dir.h"

namespace testsupport {

// A small tmpfs mounted over a temporary folder for a scope.
class SmallDisk {
 public:
  explicit SmallDisk(const char* size) {
    if (geteuid() != 0) {
      why_ = "needs root to mount a small file system";
    } else if (mount("sc1test", folder.path().c_str(), "tmpfs", 0, size) != 0) {
      why_ = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~SmallDisk() {
    if (mounted_) umount2(folder.path().c_str(), MNT_DETACH);
  }
  const std::string& unusable() const { return why_; }
  // Makes it read-only; false when that fails.
  bool makeReadOnly() { return mount("sc1test", folder.path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
  TempDir folder;

 private:
  bool mounted_ = false;
  std::string why_;
};

}  // namespace testsupport

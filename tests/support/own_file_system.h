// A file system of a test's own, mounted over a temporary folder for a scope.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace testsupport {

// A file system of the test's own over a temporary folder, for a scope: a
// FUSE view of another (bindfs), or a loop device's image made with mkfs.
class OwnFileSystem {
 public:
  // underWine: why a test cannot use it for the Windows program, run under
  // Wine; nullptr where it can.
  explicit OwnFileSystem(const char* underWine) {
    if (underWine != nullptr && testingWindowsProgram()) {
      why_ = underWine;
    } else if (geteuid() != 0) {
      why_ = "needs root to mount a file system";
    }
  }
  ~OwnFileSystem() {
    if (mounted_) umount2(folder.path().c_str(), MNT_DETACH);
  }
  OwnFileSystem(const OwnFileSystem&) = delete;
  OwnFileSystem& operator=(const OwnFileSystem&) = delete;

  // Through bindfs, which shows a folder as a FUSE file system.
  void mountFuseView() {
    if (why_.empty()) mountWith({"bindfs", source_.path(), folder.path()}, "a FUSE view of a folder (bindfs)");
  }

  // An image of size, made by mkfsArgs (the image's path last) and mounted
  // through a loop device.
  void mountImage(const char* size, std::vector<std::string> mkfsArgs, const std::string& what) {
    if (!why_.empty()) return;
    std::string image = source_.file("image");
    RunResult sized = run({"truncate", "-s", size, image}, "");
    mkfsArgs.push_back(image);
    RunResult formatted = run(mkfsArgs, "");
    if (sized.exitStatus != 0 || formatted.exitStatus != 0) {
      why_ = "cannot make " + what + " with " + mkfsArgs.front() + ": " +
             (formatted.exitStatus == 127 ? "it is missing" : formatted.err);
      return;
    }
    mountWith({"mount", "-o", "loop", image, folder.path()}, what + " through a loop device");
  }

  const std::string& unusable() const { return why_; }
  TempDir folder;

 private:
  void mountWith(const std::vector<std::string>& argv, const std::string& what) {
    RunResult r = run(argv, "");
    if (r.exitStatus != 0) {
      why_ = "cannot mount " + what + " here: " + (r.exitStatus == 127 ? argv.front() + " is missing" : r.err);
    } else {
      mounted_ = true;
    }
  }

  TempDir source_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace testsupport

// File systems without second names, exclusive moves or permissions, as on a
// USB stick: every form edits there as it does elsewhere, and a run killed
// while it publishes leaves no part of a file under a final name.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "support/fixtures.h"
#include "support/strace.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

constexpr long FUSE_MAGIC = 0x65735546;

// A small file system in an image file of the test's own, mounted through
// FUSE for a scope: exFAT (no second names, no exclusive move) or FAT (no
// permissions either: every file has the same mode, and none can be set).
class FuseDisk {
 public:
  enum class Kind { exfat, fat };

  explicit FuseDisk(Kind kind) : kind_(kind) {
    const char* mkfs = kind == Kind::exfat ? "mkfs.exfat" : "mkfs.vfat";
    const char* mounter = kind == Kind::exfat ? "mount.exfat-fuse" : "fusefat";
    const char* packages = kind == Kind::exfat ? "exfat-fuse, exfatprogs" : "fusefat, dosfstools";
    if (geteuid() != 0) {
      why_ = "needs root to mount a file system";
      return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why_ = "this machine has no FUSE (/dev/fuse)";
      return;
    }
    for (const char* tool : {mkfs, mounter}) {
      if (run({"sh", "-c", std::string("command -v ") + tool}, "").exitStatus != 0) {
        why_ = std::string(tool) + " is not installed (packages " + packages + ")";
        return;
      }
    }
    image_ = holder_.file("disk.img");
    path_ = holder_.file("mounted");
    std::filesystem::create_directory(path_);
    // Open to an ordinary user on the way to the mounted files.
    if (chmod(holder_.path().c_str(), 0755) != 0) {
      why_ = std::string("cannot open the image's folder to others: ") + std::strerror(errno);
      return;
    }
    std::ofstream(image_).close();
    std::filesystem::resize_file(image_, 32 << 20);
    if (RunResult made = run({mkfs, image_}, ""); made.exitStatus != 0) {
      why_ = std::string(mkfs) + " failed: " + made.out + made.err;
      return;
    }
    RunResult mounted;
    if (kind == Kind::exfat) {
      // It mounts only a block device, as root.
      RunResult loop = run({"losetup", "--find", "--show", image_}, "");
      if (loop.exitStatus != 0) {
        why_ = "no loop device for the exFAT image: " + loop.err;
        return;
      }
      loop_ = loop.out.substr(0, loop.out.find('\n'));
      mounted = run({mounter, loop_, path_}, "");
    } else {
      mounted = run({mounter, "-o", "rw+", image_, path_}, "");
    }
    struct statfs info {};
    if (mounted.exitStatus != 0 || statfs(path_.c_str(), &info) != 0 || info.f_type != FUSE_MAGIC) {
      why_ = std::string(mounter) + " did not mount the image: " + mounted.out + mounted.err;
      umount2(path_.c_str(), MNT_DETACH);
      return;
    }
    mounted_ = true;
  }

  ~FuseDisk() {
    if (mounted_) {
      // The file system's process may still be busy with the last close.
      bool done = false;
      for (int i = 0; i < 100 && !(done = umount2(path_.c_str(), 0) == 0); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (!done) umount2(path_.c_str(), MNT_DETACH);
    }
    if (!loop_.empty()) run({"losetup", "-d", loop_}, "");
  }
  FuseDisk(const FuseDisk&) = delete;
  FuseDisk& operator=(const FuseDisk&) = delete;

  const char* name() const { return kind_ == Kind::exfat ? "exFAT" : "FAT"; }
  // Why the disk cannot be used here, or empty.
  const std::string& unusable() const { return why_; }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  void clear() const {
    for (const auto& entry : std::filesystem::directory_iterator(path_)) std::filesystem::remove_all(entry.path());
  }

 private:
  Kind kind_;
  TempDir holder_;
  std::string image_;
  std::string path_;
  std::string loop_;
  bool mounted_ = false;
  std::string why_;
};

Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A form of the program, with the files it starts from and what it should
// leave, found by the same run on an ordinary file system.
struct Form {
  const char* what;
  std::vector<std::string> args;  // empty: the dialogue, answered by script
  std::string script;
  std::vector<std::pair<std::string, Bytes>> before;  // besides FIELD.sc1, the example
};

const std::string KEEP_AN_EDITED_COPY = "FIELD\n9\n3\ny\nR\n4\n\n0\n\n";

const Form FORMS[] = {
    {"--output", {"--reduce", "4", "--output", "SO", "FIELD", "9:1"}, "", {}},
    {"--force --output over an existing output",
     {"--reduce", "4", "--force", "--output", "SO", "FIELD", "9:1"},
     "",
     {{"SO.sc1", Bytes(100, 0x55)}}},
    {"--in-place", {"--reduce", "4", "--in-place", "FIELD", "9:1"}, "", {}},
    {"--in-place=.orig", {"--reduce", "4", "--in-place=.orig", "FIELD", "9:1"}, "", {}},
    {"--in-place=.orig --force over an older kept original",
     {"--reduce", "4", "--force", "--in-place=.orig", "FIELD", "9:1"},
     "",
     {{"FIELD.sc1.orig", Bytes(100, 0x33)}}},
    {"the dialogue's copy", {}, KEEP_AN_EDITED_COPY, {}},
    {"the dialogue's overwrite", {}, "FIELD\ny\n9\n3\ny\nR\n4\n\n0\n\n", {{"FIELD_.sc1", Bytes(100, 0x44)}}},
};

std::vector<std::string> programArgs(const Form& form) {
  std::vector<std::string> argv = {SC1RESIZE_BINARY};
  argv.insert(argv.end(), form.args.begin(), form.args.end());
  return argv;
}

// The form run in folder, from its files as they were before.
RunResult runForm(const Form& form, const std::string& folder, const std::vector<std::string>& prefix = {},
                  bool asOrdinaryUser = false) {
  writeBytes(folder + "/FIELD.sc1", sceneryimage::makeExampleScenery());
  for (const auto& [name, bytes] : form.before) writeBytes(folder + "/" + name, bytes);
  std::vector<std::string> argv = prefix;
  std::vector<std::string> own = programArgs(form);
  argv.insert(argv.end(), own.begin(), own.end());
  return run(argv, form.script, {.cwd = folder, .asOrdinaryUser = asOrdinaryUser});
}

// Every file in folder by name, with its bytes.
std::map<std::string, Bytes> filesIn(const std::string& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    files[entry.path().filename().string()] = readBytes(entry.path().string());
  }
  return files;
}

class NoLinks : public SceneryFolder {
 protected:
  void SetUp() override {
    SceneryFolder::SetUp();
    if (testingWindowsProgram()) GTEST_SKIP() << "these mount Linux file systems";
  }

  // What the form leaves on the ordinary file system of the temporary folder.
  std::map<std::string, Bytes> expected(const Form& form) {
    std::string folder = dir.file(std::string("ordinary") + std::to_string(++made_));
    std::filesystem::create_directory(folder);
    RunResult r = runForm(form, folder);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return filesIn(folder);
  }

  int made_ = 0;
};

// Each form edits on exFAT and on FAT as it does on an ordinary file system:
// the same files with the same bytes, nothing hidden left, nothing told. On
// exFAT also as an ordinary user, to whom the file system, mounted by root,
// refuses every change of permissions.
TEST_F(NoLinks, EveryFormEditsAsOnAnOrdinaryFileSystem) {
  int used = 0;
  std::string skipped;
  struct Pass {
    FuseDisk::Kind kind;
    bool asOrdinaryUser;
  } passes[] = {{FuseDisk::Kind::exfat, false}, {FuseDisk::Kind::exfat, true}, {FuseDisk::Kind::fat, false}};
  for (const Pass& pass : passes) {
    FuseDisk::Kind kind = pass.kind;
    FuseDisk disk(kind);
    if (!disk.unusable().empty()) {
      skipped += std::string(disk.name()) + ": " + disk.unusable() + "; ";
      continue;
    }
    ++used;
    for (const Form& form : FORMS) {
      SCOPED_TRACE(std::string(disk.name()) + (pass.asOrdinaryUser ? " as an ordinary user, " : ", ") + form.what);
      if (kind == FuseDisk::Kind::fat && form.args.empty()) {
        // Its own fault, not the program's: a file it made reads as zeros
        // through the descriptor that wrote it, which is how the dialogue
        // works on its copy.
        std::cout << "not tried on FAT: " << form.what << " (fusefat reads a new file back as zeros)\n";
        continue;
      }
      disk.clear();
      std::map<std::string, Bytes> want = expected(form);
      RunResult r = runForm(form, disk.path(), {}, pass.asOrdinaryUser);
      if (r.exitStatus == ORDINARY_USER_CANNOT_RUN) {
        std::cout << "not tried as an ordinary user: " << ORDINARY_USER_CANNOT_RUN_WHY << "\n";
        break;
      }
      EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
      if (!form.args.empty()) {
        EXPECT_EQ(r.err, "");
      }
      std::map<std::string, Bytes> got = filesIn(disk.path());
      EXPECT_EQ(got.size(), want.size());
      for (const auto& [name, bytes] : want) {
        EXPECT_TRUE(got.count(name) == 1 && got[name] == bytes) << name;
      }
    }
  }
  if (used == 0) GTEST_SKIP() << skipped;
  if (!skipped.empty()) std::cout << "not tried on " << skipped << "\n";
}

// A run killed at each move, link or removal while it publishes: the input is
// whole, old or edited; a final name holds what it held, nothing, or a whole
// new file, never a part of one. Where the file system has neither exclusive
// moves nor second names, a free name is taken by an empty file made there
// exclusively, and the new file moved over it: killed between the two, the
// name holds that empty file and the new file is whole at its hidden name.
// An older kept original is somewhere until the edit is in place.
TEST_F(NoLinks, AKillWhilePublishingLeavesNoPartUnderAFinalName) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  FuseDisk disk(FuseDisk::Kind::exfat);
  if (!disk.unusable().empty()) GTEST_SKIP() << disk.unusable();
  const Bytes example = sceneryimage::makeExampleScenery();
  struct Case {
    const Form& form;
    std::vector<std::string> finals;
  } cases[] = {
      {FORMS[0], {"SO.sc1"}},
      {FORMS[1], {"SO.sc1"}},
      {FORMS[3], {"FIELD.sc1.orig"}},
      {FORMS[4], {"FIELD.sc1.orig"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form.what);
    std::map<std::string, Bytes> want = expected(c.form);
    // strace counts each call on its own: the first of one, then the second...
    for (const char* call : {"rename", "renameat", "renameat2", "link", "linkat", "unlink", "unlinkat"}) {
      bool completed = false;
      for (int n = 1; n <= 24 && !completed; ++n) {
        SCOPED_TRACE("killed at " + std::string(call) + " number " + std::to_string(n));
        disk.clear();
        RunResult r = runForm(c.form, disk.path(),
                              {findStrace(), "-f", "-qqq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                               "inject=" + std::string(call) + ":signal=KILL:when=" + std::to_string(n)});
        completed = r.exitStatus == 0;
        if (!completed) {
          EXPECT_EQ(r.signal, SIGKILL) << r.err;
        }
        std::map<std::string, Bytes> got = filesIn(disk.path());
        const Bytes& input = got["FIELD.sc1"];
        EXPECT_TRUE(input == example || input == want["FIELD.sc1"]);
        for (const std::string& name : c.finals) {
          SCOPED_TRACE(name);
          if (got.count(name) == 0) continue;
          const Bytes& there = got[name];
          bool before = std::any_of(c.form.before.begin(), c.form.before.end(),
                                    [&](const auto& file) { return file.first == name && file.second == there; });
          bool whole = there == want[name];
          bool held = there.empty() && got["." + name + ".part"] == want[name];
          EXPECT_TRUE(before || whole || held) << there.size() << " bytes";
        }
        if (input == example) {
          for (const auto& [name, bytes] : c.form.before) {
            if (name != "FIELD.sc1.orig") continue;
            EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const auto& file) { return file.second == bytes; }));
          }
        }
      }
      EXPECT_TRUE(completed) << "no run got past " << call;
    }
  }
}

}  // namespace

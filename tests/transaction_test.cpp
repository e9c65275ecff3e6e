// An edit as one transaction, whichever form makes it: who may open its hidden
// files and when, the permissions a new output gets, what a failed or killed
// edit in place leaves, what a refusal costs, what signals and other runs can
// do around the hidden file, the status once something is in place, the
// descriptors that are locked, the dialogue's last close, and long names.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "support/small_disk.h"
#include "support/traced_folder.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

const std::string KEEP_AN_EDITED_COPY = "FIELD\n9\n3\ny\nR\n4\n\n0\n\n";

// strace's options that refuse the first second name (hard link) the program
// asks for, as a file system without them does: an edit in place then keeps
// its original as a copy of the input.
const std::vector<std::string> NO_SECOND_NAME = {"-e", "inject=link,linkat:error=EPERM:when=1"};

std::string readText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string octal(mode_t mode) { return (std::ostringstream() << "0" << std::oct << mode).str(); }

// The permission bits of path in octal, or "missing".
std::string modeOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "missing";
  return octal(info.st_mode & 07777);
}

// The file's number on its file system, or 0 when there is nothing at path.
ino_t inodeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

void rewriteInPlace(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file made anew at path, as another program saving it would: written under
// another name and moved there.
void replaceWithNewFile(const std::string& path, const Bytes& bytes, mode_t mode) {
  std::string other = path + ".new";
  sceneryimage::writeFile(other, bytes);
  chmod(other.c_str(), mode);
  std::filesystem::rename(other, path);
}

Bytes rewrittenExample() {
  Bytes rewritten = sceneryimage::makeExampleScenery();
  for (size_t i = 30; i < rewritten.size(); ++i) rewritten[i] ^= 0x01;  // same size, other records
  return rewritten;
}

// Sets the process's umask, which the programs it starts inherit, for a scope.
class UmaskAs {
 public:
  explicit UmaskAs(mode_t mask) : old_(umask(mask)) {}
  ~UmaskAs() { umask(old_); }

 private:
  mode_t old_;
};

// Makes a file immutable for a scope; ok() is false where that cannot be done.
class Immutable {
 public:
  explicit Immutable(std::string path) : path_(std::move(path)) {
    set_ = geteuid() == 0 && run({"chattr", "+i", path_}, "").exitStatus == 0;
  }
  ~Immutable() {
    if (set_) run({"chattr", "-i", path_}, "");
  }
  bool ok() const { return set_; }

 private:
  std::string path_;
  bool set_ = false;
};

// One system call of a strace log written with -f -y: its name, its first
// argument's descriptor and the path that descriptor leads to, and its result.
struct Call {
  std::string name;
  std::string text;
  int fd = -1;
  std::string fdPath;
  int result = -1;
  std::string resultPath;
};

// Reads "N<path>" at text[at]; -1 when no descriptor is there.
int descriptorAt(const std::string& text, size_t at, std::string& path) {
  size_t digits = at;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits == at || digits >= text.size() || text[digits] != '<') return -1;
  size_t end = text.find('>', digits);
  if (end == std::string::npos) return -1;
  path = text.substr(digits + 1, end - digits - 1);
  return std::stoi(text.substr(at, digits - at));
}

std::vector<Call> readTrace(const std::string& log) {
  std::vector<Call> calls;
  std::istringstream lines(readText(log));
  for (std::string line; std::getline(lines, line);) {
    size_t start = line.find_first_not_of("0123456789 ");  // the process number
    if (start == std::string::npos) continue;
    Call call;
    call.text = line.substr(start);
    size_t open = call.text.find('(');
    if (open == std::string::npos || call.text.starts_with("+++") || call.text.starts_with("---")) continue;
    call.name = call.text.substr(0, open);
    call.fd = descriptorAt(call.text, open + 1, call.fdPath);
    size_t equals = call.text.rfind(") = ");
    if (equals != std::string::npos) {
      std::string resultText = call.text.substr(equals + 4);
      call.result = descriptorAt(resultText, 0, call.resultPath);
      if (call.result < 0 && !resultText.starts_with("-1")) call.result = std::atoi(resultText.c_str());
    }
    calls.push_back(call);
  }
  return calls;
}

bool isOneOf(const std::string& name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// The process of the program under test that works in folder, or 0.
pid_t programIn(const std::string& folder) {
  std::string cwd = realPath(folder);
  std::string exe = realPath(SC1RESIZE_BINARY);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path() / "cwd", error).string() != cwd) continue;
    if (std::filesystem::read_symlink(entry.path() / "exe", error).string() != exe) continue;
    return static_cast<pid_t>(std::stoi(name));
  }
  return 0;
}

class Transaction : public TracedSceneryFolder {
 protected:
  // strace's options that select a file by name: as the program names it, in
  // its folder, and as its descriptors lead to it.
  std::vector<std::string> onFile(const std::string& name) { return {"-P", name, "-P", realFile(name)}; }

  std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  RunResult runTraced(const std::vector<std::string>& strace, const std::vector<std::string>& args,
                      const std::string& input = "", RunOptions options = {}) {
    options.cwd = dir.path();
    std::vector<std::string> log;  // strace's own lines, where no option sends them elsewhere
    if (std::find(strace.begin(), strace.end(), "-o") == strace.end()) log = {"-o", "/dev/null"};
    return run(traced(joined(log, strace), args), input, options);
  }

  // The example file, readable by all, and no output of an earlier row.
  void freshInput() {
    dir.write("FIELD.sc1", sceneryimage::makeExampleScenery());
    ASSERT_EQ(chmod(dir.file("FIELD.sc1").c_str(), 0644), 0);
    dir.remove("FIELD_.sc1");
    dir.remove("FIELD.sc1.orig");
  }

  // The program's status and standard error for args with --dry-run added.
  RunResult dryRun(std::vector<std::string> args) {
    args.insert(args.begin(), "--dry-run");
    return runWith(args);
  }

  pid_t waitForProgram() {
    for (int i = 0; i < 250; ++i) {
      if (pid_t pid = programIn(dir.path())) return pid;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
};

// Each hidden file is made owner-only by the call that creates it, and is
// given its final permissions only once its contents are written, just before
// it is moved onto its name.
TEST_F(Transaction, HiddenFilesArePrivateFromTheirCreationAndGetTheirModeLast) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string script;
    bool existing;
    std::vector<std::string> hidden;
    std::vector<std::string> strace = {};
  } cases[] = {
      {"a new output", {"--reduce", "4", "FIELD", "9:1"}, "", false, {".FIELD_.sc1.part"}},
      {"--force over an output", {"--force", "--reduce", "4", "FIELD", "9:1"}, "", true, {".FIELD_.sc1.part"}},
      {"--in-place=.orig", {"--reduce", "4", "--in-place=.orig", "FIELD", "9:1"}, "", false, {".FIELD.sc1.part"}},
      {"--in-place=.orig, the original kept as a copy",
       {"--reduce", "4", "--in-place=.orig", "FIELD", "9:1"},
       "",
       false,
       {".FIELD.sc1.part", ".FIELD.sc1.orig.part"},
       NO_SECOND_NAME},
      {"the dialogue's copy", {}, KEEP_AN_EDITED_COPY, false, {".FIELD_.sc1.part"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(freshInput());
    if (c.existing) dir.write("FIELD_.sc1", Bytes(100, 0x55));
    std::string log = dir.file("trace");
    RunResult r = runTraced(joined({"-y", "-o", log, "-e",
                                    "trace=openat,fchmod,fchmodat,write,pwrite64,writev,pwritev,copy_file_range,"
                                    "sendfile,rename,renameat,renameat2,link,linkat"},
                                   c.strace),
                            c.args, c.script);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::vector<Call> calls = readTrace(log);
    dir.remove("trace");
    for (const std::string& hidden : c.hidden) {
      SCOPED_TRACE(hidden);
      std::string quoted = "\"" + hidden + "\"";
      std::string real = realFile(hidden);
      std::optional<size_t> created, lastWrite, firstMode, lastMode, published;
      for (size_t i = 0; i < calls.size(); ++i) {
        const Call& call = calls[i];
        bool named =
            call.text.find(quoted) != std::string::npos || call.text.find("\"" + real + "\"") != std::string::npos;
        if (call.name == "openat" && named && call.text.find("O_CREAT") != std::string::npos) {
          EXPECT_NE(call.text.find("O_EXCL"), std::string::npos) << call.text;
          EXPECT_NE(call.text.find(", 0600) = "), std::string::npos) << call.text;
          if (!created) created = i;
        }
        // A copy names the file it writes as its second descriptor.
        bool written = isOneOf(call.name, {"copy_file_range", "sendfile"})
                           ? call.text.find("<" + real + ">") != std::string::npos
                           : call.fdPath == real && isOneOf(call.name, {"write", "pwrite64", "writev", "pwritev"});
        if (written) lastWrite = i;
        if ((call.name == "fchmod" && call.fdPath == real) || (call.name == "fchmodat" && named)) {
          if (!firstMode) firstMode = i;
          lastMode = i;
        }
        // Published: moved or linked from the hidden name onto another.
        size_t from = call.text.find('"');
        bool fromHidden =
            from != std::string::npos && (call.text.compare(from, quoted.size(), quoted) == 0 ||
                                          call.text.compare(from, real.size() + 2, "\"" + real + "\"") == 0);
        if (isOneOf(call.name, {"rename", "renameat", "renameat2", "link", "linkat"}) && fromHidden &&
            call.result == 0 && !published) {
          published = i;
        }
      }
      ASSERT_TRUE(created && lastWrite && firstMode && published) << readText(log);
      EXPECT_LT(*lastWrite, *firstMode) << calls[*firstMode].text;
      EXPECT_LT(*lastMode, *published) << calls[*published].text;
    }
  }
}

// Another user trying to open a hidden file from the moment it exists is
// refused, whatever permissions the finished file is to have.
TEST_F(Transaction, AnotherUserCannotOpenAHiddenFileAtAnyMoment) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to try the hidden file as another user";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string script;
    std::string hidden;
    std::vector<std::string> strace = {};
  } cases[] = {
      {"a new output", {"--reduce", "4", "FIELD", "9:1"}, "", ".FIELD_.sc1.part"},
      {"the edited file in place", {"--reduce", "4", "--in-place=.orig", "FIELD", "9:1"}, "", ".FIELD.sc1.part"},
      {"the original kept as a copy",
       {"--reduce", "4", "--in-place=.orig", "FIELD", "9:1"},
       "",
       ".FIELD.sc1.orig.part",
       NO_SECOND_NAME},
      {"the dialogue's copy", {}, KEEP_AN_EDITED_COPY, ".FIELD_.sc1.part"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(freshInput());
    auto edit = std::async(std::launch::async, [&] {
      return runTraced(joined(joined(onFile(c.hidden), {"-e", "inject=openat:delay_exit=1500000:when=1"}), c.strace),
                       c.args, c.script);
    });
    ASSERT_TRUE(waitForName(c.hidden));
    RunResult reader = run({"cat", dir.file(c.hidden)}, "", {.asOrdinaryUser = true});
    RunResult r = edit.get();
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(reader.exitStatus, 0);
    EXPECT_NE(reader.err.find("Permission denied"), std::string::npos) << reader.err;
  }
}

// A form that makes a new output: a command line, or a dialogue's script when
// args is empty; output is the name it makes.
struct OutputForm {
  const char* what;
  std::vector<std::string> args;
  std::string script;
  std::string output;
};

// A new output gets the permissions that cp gives a new copy of the input in
// the same folder, for the command line and the dialogue alike.
TEST_F(Transaction, ANewOutputGetsThePermissionsCpGivesACopy) {
  const OutputForm forms[] = {
      {"--output", {"--reduce", "4", "--output", "SO", "FIELD", "9:1"}, "", "SO.sc1"},
      {"the dialogue's copy", {}, KEEP_AN_EDITED_COPY, "FIELD_.sc1"},
  };
  for (mode_t mode : {0600, 0640, 0644, 0755, 04755}) {
    for (mode_t mask : {022, 077, 002}) {
      for (const OutputForm& form : forms) {
        SCOPED_TRACE(std::string(form.what) + ", input mode " + octal(mode) + ", umask " + octal(mask));
        ASSERT_EQ(chmod(dir.file("FIELD.sc1").c_str(), mode), 0);
        dir.remove(form.output);
        dir.remove("CP.sc1");
        UmaskAs umaskAs(mask);
        ASSERT_EQ(run({"cp", "FIELD.sc1", "CP.sc1"}, "", {.cwd = dir.path()}).exitStatus, 0);
        RunResult r = runWithInput(form.args, form.script);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(modeOf(dir.file(form.output)), modeOf(dir.file("CP.sc1")));
      }
    }
  }
}

// In a folder with a default ACL a new output's ACL, its mask included, is
// what cp gives a new copy there.
TEST_F(Transaction, ANewOutputInAFolderWithADefaultAclGetsWhatCpGives) {
  std::filesystem::create_directory(dir.file("acl"));
  RunResult set = run({"setfacl", "-d", "-m", "u::rwx,g::rwx,o::r-x,u:65534:rw-", dir.file("acl")}, "");
  if (set.exitStatus == 127) GTEST_SKIP() << "setfacl is not installed (package acl)";
  if (set.exitStatus != 0) GTEST_SKIP() << "cannot give a folder a default ACL here: " << set.err;
  auto aclOf = [&](const std::string& name) {
    RunResult got = run({"getfacl", "-c", "-n", dir.file("acl/" + name)}, "");
    EXPECT_EQ(got.exitStatus, 0) << got.err;
    return got.out;
  };
  const OutputForm forms[] = {
      {"--output", {"--reduce", "4", "--output", "acl/SO", "acl/FIELD", "9:1"}, "", "SO.sc1"},
      {"the dialogue's copy", {}, "acl/FIELD\n9\n3\ny\nR\n4\n\n0\n\n", "FIELD_.sc1"},
  };
  UmaskAs umaskAs(022);
  for (mode_t mode : {0644, 0664, 0600}) {
    for (const OutputForm& form : forms) {
      SCOPED_TRACE(std::string(form.what) + ", input mode " + octal(mode));
      dir.write("acl/FIELD.sc1", sceneryimage::makeExampleScenery());
      ASSERT_EQ(chmod(dir.file("acl/FIELD.sc1").c_str(), mode), 0);
      dir.remove("acl/" + form.output);
      dir.remove("acl/CP.sc1");
      ASSERT_EQ(run({"cp", "acl/FIELD.sc1", "acl/CP.sc1"}, "", {.cwd = dir.path()}).exitStatus, 0);
      RunResult r = runWithInput(form.args, form.script);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(aclOf(form.output), aclOf("CP.sc1"));
    }
  }
}

// An edit in place that keeps the original: a run that does not end with
// status 0 leaves the input and an older kept original as they were, and no
// new file; one that does leaves the edit, the original beside it and nothing
// else.
TEST_F(Transaction, AnInPlaceEditThatFailsLeavesTheInputAndTheOlderKeptOriginalAsTheyWere) {
  const Bytes example = sceneryimage::makeExampleScenery();
  const Bytes older(100, 0x55);
  enum class Cause { none, immutableInput, immutableOlder, rewritten, signalAtEditedFlush, signalAtKeptFlush };
  struct Case {
    const char* what;
    Cause cause;
  } causes[] = {
      {"a finished run", Cause::none},
      {"an immutable input", Cause::immutableInput},
      {"an immutable older kept original", Cause::immutableOlder},
      {"the input rewritten before it is replaced", Cause::rewritten},
      {"a signal while the edited file is flushed", Cause::signalAtEditedFlush},
      {"a signal while the original kept as a copy is flushed", Cause::signalAtKeptFlush},
  };
  for (const Case& c : causes) {
    for (bool withOlder : {false, true}) {
      if (c.cause == Cause::immutableOlder && !withOlder) continue;
      SCOPED_TRACE(std::string(c.what) + (withOlder ? ", --force over an older kept original" : ""));
      for (const char* name : {"FIELD.sc1", "FIELD.sc1.orig"}) {
        if (std::filesystem::exists(dir.file(name))) run({"chattr", "-i", dir.file(name)}, "");
      }
      dir.write("FIELD.sc1", example);
      ASSERT_EQ(chmod(dir.file("FIELD.sc1").c_str(), 0640), 0);
      dir.remove("FIELD.sc1.orig");
      if (withOlder) {
        dir.write("FIELD.sc1.orig", older);
        ASSERT_EQ(chmod(dir.file("FIELD.sc1.orig").c_str(), 0600), 0);
      }
      std::vector<std::string> args = {"--reduce", "4", "--in-place=.orig", "FIELD", "9:1"};
      if (withOlder) args.insert(args.begin(), "--force");
      std::optional<Immutable> immutable;
      if (c.cause == Cause::immutableInput) immutable.emplace(dir.file("FIELD.sc1"));
      if (c.cause == Cause::immutableOlder) immutable.emplace(dir.file("FIELD.sc1.orig"));
      if (immutable && !immutable->ok()) {
        std::cout << "[ SKIPPED  ] " << c.what << ": chattr +i needs root and a file system that has it\n";
        continue;
      }
      RunResult r;
      Bytes input = example;
      if (c.cause == Cause::rewritten) {
        auto edit = std::async(std::launch::async, [&] {
          return runTraced(joined(onFile(".FIELD.sc1.part"), {"-e", "inject=fsync:delay_enter=1500000:when=1"}), args);
        });
        EXPECT_TRUE(waitForName(".FIELD.sc1.part"));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        input = rewrittenExample();
        rewriteInPlace(dir.file("FIELD.sc1"), input);
        r = edit.get();
      } else if (c.cause == Cause::signalAtEditedFlush || c.cause == Cause::signalAtKeptFlush) {
        bool kept = c.cause == Cause::signalAtKeptFlush;  // a copy: a second name of the input is not flushed
        std::vector<std::string> strace =
            joined(onFile(kept ? ".FIELD.sc1.orig.part" : ".FIELD.sc1.part"), {"-e", "inject=fsync:signal=TERM"});
        r = runTraced(kept ? joined(strace, NO_SECOND_NAME) : strace, args);
      } else {
        r = runWith(args);
      }
      immutable.reset();
      EXPECT_FALSE(dir.exists(".FIELD.sc1.part"));
      EXPECT_FALSE(dir.exists(".FIELD.sc1.orig.part"));
      EXPECT_FALSE(dir.exists(".FIELD.sc1.orig.previous"));
      EXPECT_EQ(modeOf(dir.file("FIELD.sc1")), "0640");
      if (c.cause == Cause::none) {
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(dir.read("FIELD.sc1"), reduced(9, 1));
        EXPECT_EQ(dir.read("FIELD.sc1.orig"), example);
        EXPECT_EQ(modeOf(dir.file("FIELD.sc1.orig")), "0640");
        continue;
      }
      EXPECT_NE(r.exitStatus, 0) << r.err;
      EXPECT_EQ(dir.read("FIELD.sc1"), input);
      if (withOlder) {
        EXPECT_EQ(dir.read("FIELD.sc1.orig"), older);
        EXPECT_EQ(modeOf(dir.file("FIELD.sc1.orig")), "0600");
      } else {
        EXPECT_FALSE(dir.exists("FIELD.sc1.orig"));
      }
    }
  }
}

// An edit in place with --force over an older kept original, killed at each
// step that renames, links or removes a file: every version the user had is
// still on the disk, under the input's name, the kept original's, or the name
// the older one is set aside under until the end; whether the original is
// kept as a second name of the input or, where the file system has none, as
// a copy.
TEST_F(Transaction, AKilledInPlaceEditLeavesEveryVersionOnTheDisk) {
  const Bytes example = sceneryimage::makeExampleScenery();
  const Bytes older(100, 0x55);
  const std::vector<std::string> names = {"FIELD.sc1", "FIELD.sc1.orig", ".FIELD.sc1.orig.previous"};
  bool killedOnce = false;
  for (bool copy : {false, true}) {
    for (const char* call : {"rename", "renameat", "renameat2", "link", "linkat", "unlink", "unlinkat"}) {
      bool linking = std::string(call).starts_with("link");
      if (copy && linking) continue;  // strace takes one injection a call
      for (int when = 1; when <= 3; ++when) {
        SCOPED_TRACE(std::string(copy ? "a copy, " : "a second name, ") + call + " number " + std::to_string(when));
        for (const std::string& name : names) dir.remove(name);
        for (const std::string& name : hiddenEntries(dir.path())) dir.remove(name);
        dir.write("FIELD.sc1", example);
        dir.write("FIELD.sc1.orig", older);
        std::vector<std::string> kill = {"-e",
                                         "inject=" + std::string(call) + ":signal=KILL:when=" + std::to_string(when)};
        RunResult r = runTraced(copy ? joined(kill, NO_SECOND_NAME) : kill,
                                {"--force", "--reduce", "4", "--in-place=.orig", "FIELD", "9:1"});
        if (r.signal != SIGKILL) {
          EXPECT_EQ(r.exitStatus, 0) << r.err;
          EXPECT_EQ(dir.read("FIELD.sc1"), reduced(9, 1));
          EXPECT_EQ(dir.read("FIELD.sc1.orig"), example);
          EXPECT_FALSE(dir.exists(".FIELD.sc1.orig.previous"));
          continue;
        }
        killedOnce = true;
        for (const Bytes* version : {&example, &older}) {
          bool found = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return dir.exists(name) && dir.read(name) == *version;
          });
          EXPECT_TRUE(found) << (version == &example ? "the input's bytes are lost"
                                                     : "the older kept original is lost");
        }
      }
    }
  }
  EXPECT_TRUE(killedOnce);
}

// An edit in place killed at each step that renames, links or removes a file,
// then run again as it was given. Where the kill left the kept original's
// name on the input itself (the original published, the edit not), the rerun
// undoes that step, says so, and goes on; whatever else a kill leaves, the
// rerun takes away, or names in its refusal the one file to move, and the run
// after that move ends with the edit in place and the original kept.
TEST_F(Transaction, ARerunRecoversFromAKilledInPlaceEdit) {
  const Bytes example = sceneryimage::makeExampleScenery();
  const Bytes older(100, 0x55);
  const Bytes edited = reduced(9, 1);
  const std::vector<std::string> noLinksAtAll = {"-e", "inject=link,linkat:error=EPERM"};
  struct Form {
    const char* what;
    std::string suffix;
    bool older;
    std::vector<std::string> strace;  // for every run of the row, the killed one and the reruns
  } forms[] = {
      {"--in-place", "", false, {}},
      {"--in-place=.orig", ".orig", false, {}},
      {"--in-place=.orig over an older kept original", ".orig", true, {}},
      {"--in-place=.orig, the original kept as a copy", ".orig", false, NO_SECOND_NAME},
      {"--in-place=.orig over an older one, the original kept as a copy", ".orig", true, NO_SECOND_NAME},
      {"--in-place=.orig, no second names at all", ".orig", false, noLinksAtAll},
      {"--in-place=.orig over an older one, no second names at all", ".orig", true, noLinksAtAll},
  };
  std::filesystem::create_directory(dir.file("moved"));
  int undone = 0;
  for (const Form& form : forms) {
    std::vector<std::string> args = {"--reduce", "4", form.suffix.empty() ? "--in-place" : "--in-place=" + form.suffix,
                                     "FIELD", "9:1"};
    if (form.older) args.insert(args.begin(), "--force");
    for (const char* call : {"rename", "renameat", "renameat2", "link", "linkat", "unlink", "unlinkat"}) {
      if (!form.strace.empty() && std::string(call).starts_with("link")) continue;  // one injection a call
      for (int when = 1; when <= 3; ++when) {
        SCOPED_TRACE(std::string(form.what) + ", killed at " + call + " number " + std::to_string(when));
        for (const char* name : {"FIELD.sc1", "FIELD.sc1.orig"}) dir.remove(name);
        for (const std::string& name : hiddenEntries(dir.path())) dir.remove(name);
        std::filesystem::remove_all(dir.file("moved"));
        std::filesystem::create_directory(dir.file("moved"));
        dir.write("FIELD.sc1", example);
        if (form.older) dir.write("FIELD.sc1.orig", older);
        RunResult killed = runTraced(
            joined({"-e", "inject=" + std::string(call) + ":signal=KILL:when=" + std::to_string(when)}, form.strace),
            args);
        if (killed.signal != SIGKILL) continue;  // it finished: the tests above tell what that leaves
        bool secondName = !form.suffix.empty() && inodeOf(dir.file("FIELD.sc1")) == inodeOf(dir.file("FIELD.sc1.orig"));
        if (secondName) {
          RunResult dry = runTraced(form.strace, joined({"--dry-run"}, args));
          EXPECT_EQ(dry.exitStatus, 0) << dry.err;
          EXPECT_NE(dry.err.find("a run that is not a dry run"), std::string::npos) << dry.err;
          EXPECT_EQ(inodeOf(dir.file("FIELD.sc1")), inodeOf(dir.file("FIELD.sc1.orig"))) << "a dry run changed it";
        }
        RunResult again = runTraced(form.strace, args);
        if (secondName) {
          ++undone;
          EXPECT_EQ(again.exitStatus, 0) << again.err;
          EXPECT_NE(again.err.find("FIELD.sc1.orig is FIELD.sc1 itself under a second name"), std::string::npos)
              << again.err;
          if (form.older) {
            EXPECT_NE(again.err.find("put back from .FIELD.sc1.orig.previous"), std::string::npos);
          }
        }
        if (again.exitStatus == 1) {
          // The refusal names the one file to move, and it is there.
          std::string named;
          for (const std::string name : {".FIELD.sc1.orig.previous", "FIELD.sc1.orig"}) {
            if (named.empty() && again.err.find(name + " ") != std::string::npos && dir.exists(name)) named = name;
          }
          ASSERT_FALSE(named.empty()) << again.err;
          std::filesystem::rename(dir.file(named), dir.file("moved/" + named));
          // Only where the edit is not in place already is it to be made.
          bool inPlace = again.err.find("edit again only to make the edit twice") != std::string::npos;
          EXPECT_EQ(inPlace, dir.read("FIELD.sc1") == edited) << again.err;
          if (!inPlace) {
            again = runTraced(form.strace, args);
            EXPECT_EQ(again.exitStatus, 0) << again.err;
          }
        } else {
          EXPECT_EQ(again.exitStatus, 0) << again.err;
        }
        EXPECT_EQ(dir.read("FIELD.sc1"), edited);
        if (!form.suffix.empty()) {
          EXPECT_EQ(dir.exists("FIELD.sc1.orig") ? dir.read("FIELD.sc1.orig") : Bytes(), example);
        }
        EXPECT_TRUE(hiddenEntries(dir.path()).empty()) << hiddenEntries(dir.path())[0];
      }
    }
  }
  EXPECT_GE(undone, 2);
}

// EIO at the flush of the folder once the edit has taken its name: the older
// kept original, still set aside, is told where it is, and the next run names
// it as the one file to move.
TEST_F(Transaction, AFailureAfterTheEditIsInPlaceTellsWhereTheOlderKeptOriginalIs) {
  dir.write("FIELD.sc1.orig", Bytes(100, 0x55));
  const std::vector<std::string> args = {"--force", "--reduce", "4", "--in-place=.orig", "FIELD", "9:1"};
  // The folder is flushed once the kept original has its name, and again once the edit has.
  RunResult r = runTraced({"-P", realPath(dir.path()), "-e", "inject=fsync:error=EIO:when=2"}, args);
  EXPECT_EQ(r.exitStatus, 255) << r.err;
  EXPECT_NE(r.err.find("FIELD.sc1 is in place, whole"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the older kept original is at .FIELD.sc1.orig.previous"), std::string::npos) << r.err;
  EXPECT_EQ(dir.read(".FIELD.sc1.orig.previous"), Bytes(100, 0x55));
  RunResult next = runWith(args);
  EXPECT_EQ(next.exitStatus, 1) << next.err;
  EXPECT_NE(next.err.find(".FIELD.sc1.orig.previous holds an older kept original"), std::string::npos) << next.err;
}

// The input rewritten during the copy, a byte already copied and one not yet,
// its time of last write then set back as a restore or cp -p sets it; or only
// its permissions or attributes changed while the edit waits to be published:
// the edit is refused, with nothing written.
TEST_F(Transaction, AnInputChangedDuringTheRunIsSeenWhateverItsTimesSay) {
  Bytes input = sceneryimage::makeExampleScenery();
  input.resize(1024 * 1024 + 4096, 0);  // several blocks of the copy by read and write
  struct Form {
    const char* what;
    std::vector<std::string> args;
    std::string hidden;
  } forms[] = {
      {"--output", {"--reduce", "4", "--output", "OUT", "FIELD", "9:1"}, ".OUT.sc1.part"},
      {"--in-place", {"--reduce", "4", "--in-place", "FIELD", "9:1"}, ".FIELD.sc1.part"},
      {"--in-place=.orig", {"--reduce", "4", "--in-place=.orig", "FIELD", "9:1"}, ".FIELD.sc1.part"},
  };
  enum class Change { rewrittenTimesSetBack, modeChanged, attributeSet };
  for (Change change : {Change::rewrittenTimesSetBack, Change::modeChanged, Change::attributeSet}) {
    for (const Form& form : forms) {
      SCOPED_TRACE(std::string(form.what) + (change == Change::rewrittenTimesSetBack ? ", rewritten during the copy"
                                             : change == Change::modeChanged         ? ", chmod before publishing"
                                                                             : ", an attribute set before publishing"));
      dir.remove("FIELD.sc1");  // a new file, without the attribute of the row before
      dir.write("FIELD.sc1", input);
      ASSERT_EQ(chmod(dir.file("FIELD.sc1").c_str(), 0644), 0);
      dir.remove("OUT.sc1");
      dir.remove("FIELD.sc1.orig");
      struct stat before {};
      ASSERT_EQ(stat(dir.file("FIELD.sc1").c_str(), &before), 0);
      bool copying = change == Change::rewrittenTimesSetBack;
      // The copy by read and write, held after its first block; or the edit
      // held at its flush, once it is whole.
      std::vector<std::string> strace = copying
                                            ? std::vector<std::string>{"-e", "inject=copy_file_range:error=EXDEV", "-e",
                                                                       "inject=write:delay_exit=1500000:when=1"}
                                            : std::vector<std::string>{"-e", "inject=fsync:delay_enter=1500000:when=1"};
      auto edit =
          std::async(std::launch::async, [&] { return runTraced(joined(onFile(form.hidden), strace), form.args); });
      ASSERT_TRUE(waitForName(form.hidden));
      if (copying) {
        for (int i = 0; i < 250 && std::filesystem::file_size(dir.file(form.hidden)) == 0; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      Bytes now = input;
      if (change == Change::rewrittenTimesSetBack) {
        int fd = open(dir.file("FIELD.sc1").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        for (size_t at : {size_t{30}, input.size() - 30}) {
          now[at] ^= 0x01;
          ASSERT_EQ(pwrite(fd, &now[at], 1, static_cast<off_t>(at)), 1);
        }
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(futimens(fd, times), 0);
        close(fd);
      } else if (change == Change::modeChanged) {
        ASSERT_EQ(chmod(dir.file("FIELD.sc1").c_str(), 0640), 0);
      } else if (setxattr(dir.file("FIELD.sc1").c_str(), "user.note", "x", 1, 0) != 0) {
        int error = errno;
        edit.get();
        std::cout << "[ SKIPPED  ] an attribute: this file system takes none (" << std::strerror(error) << ")\n";
        continue;
      }
      RunResult r = edit.get();
      EXPECT_EQ(r.exitStatus, 255) << r.err;
      EXPECT_NE(r.err.find("FIELD.sc1 changed while it was being read"), std::string::npos) << r.err;
      EXPECT_EQ(dir.read("FIELD.sc1"), now);
      EXPECT_FALSE(dir.exists("OUT.sc1"));
      EXPECT_FALSE(dir.exists("FIELD.sc1.orig"));
      EXPECT_TRUE(hiddenEntries(dir.path()).empty()) << hiddenEntries(dir.path())[0];
    }
  }
}

// A folder where only a file's owner may remove or replace it (mode 1777,
// another user's), and a file in it of that user that anyone may write: this
// user's edit that would replace it is refused before anything is made, naming
// the file and its owner, and leaves nothing behind.
TEST_F(Transaction, AnotherUsersFileInAStickyFolderIsNotReplacedAndNothingIsLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, for the files of two other users";
  constexpr unsigned OWNER = 2000;
  const Bytes example = sceneryimage::makeExampleScenery();
  const Bytes old(100, 0x55);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string replaced;
  } cases[] = {
      {"--in-place=.orig", {"--reduce", "4", "--in-place=.orig", "FIELD", "9:1"}, "FIELD.sc1"},
      {"--in-place", {"--reduce", "4", "--in-place", "FIELD", "9:1"}, "FIELD.sc1"},
      {"--force over an output", {"--force", "--reduce", "4", "FIELD", "9:1"}, "FIELD_.sc1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("FIELD.sc1", example);
    dir.remove("FIELD_.sc1");
    if (c.replaced == "FIELD_.sc1") dir.write("FIELD_.sc1", old);
    for (const std::string& name : {std::string("FIELD.sc1"), c.replaced}) {
      ASSERT_EQ(chown(dir.file(name).c_str(), OWNER, OWNER), 0);
      ASSERT_EQ(chmod(dir.file(name).c_str(), 0666), 0);
    }
    ASSERT_EQ(chown(dir.path().c_str(), OWNER, OWNER), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    RunResult r = run(joined({SC1RESIZE_BINARY}, c.args), "", {.cwd = dir.path(), .asOrdinaryUser = true});
    if (r.exitStatus == ORDINARY_USER_CANNOT_RUN) GTEST_SKIP() << ORDINARY_USER_CANNOT_RUN_WHY;
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.err, "sc1resize: " + c.replaced +
                         " is uid 2000's, in a folder where only a file's owner or the "
                         "folder's may replace it\n");
    EXPECT_TRUE(hiddenEntries(dir.path()).empty()) << hiddenEntries(dir.path())[0];
    EXPECT_EQ(dir.read("FIELD.sc1"), example);
    EXPECT_FALSE(dir.exists("FIELD.sc1.orig"));
  }
}

// A hidden file that a run of another user left in a sticky folder, which
// this user may open but not remove, is named with its owner: a refusal,
// status 1, the file left as it is; not a retry that ends on another story.
TEST_F(Transaction, AHiddenFileOfAnotherUserInAStickyFolderIsNamedWithItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, for the files of two other users";
  constexpr unsigned OWNER = 2000;
  const Bytes left(10, 0x11);
  for (const std::string hidden : {".FIELD.sc1.part", ".FIELD.sc1.orig.part"}) {
    SCOPED_TRACE(hidden);
    for (const std::string& name : hiddenEntries(dir.path())) dir.remove(name);
    dir.write("FIELD.sc1", sceneryimage::makeExampleScenery());
    handToOrdinaryUser(dir.path());
    dir.write(hidden, left);
    ASSERT_EQ(chown(dir.file(hidden).c_str(), OWNER, OWNER), 0);
    ASSERT_EQ(chmod(dir.file(hidden).c_str(), 0666), 0);
    ASSERT_EQ(chown(dir.path().c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    RunResult r = run({SC1RESIZE_BINARY, "--reduce", "4", "--in-place=.orig", "FIELD", "9:1"}, "",
                      {.cwd = dir.path(), .asOrdinaryUser = true});
    if (r.exitStatus == ORDINARY_USER_CANNOT_RUN) GTEST_SKIP() << ORDINARY_USER_CANNOT_RUN_WHY;
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.err, "sc1resize: " + hidden +
                         " was left by a run of another user (uid 2000), and may not be removed by this one; it is "
                         "left as it is\n");
    EXPECT_EQ(dir.read(hidden), left);
    EXPECT_EQ(dir.read("FIELD.sc1"), sceneryimage::makeExampleScenery());
    EXPECT_EQ(hiddenEntries(dir.path()), std::vector<std::string>{hidden});
  }
}

// A second name of the input that a killed run left, whose removal fails: the
// run ends on that failure, naming the file, not on retries that tell of a
// name replaced again and again.
TEST_F(Transaction, ALeftSecondNameThatCannotBeRemovedIsToldAsItIs) {
  ASSERT_EQ(link(dir.file("FIELD.sc1").c_str(), dir.file(".FIELD.sc1.orig.part").c_str()), 0);
  RunResult r = runTraced(joined(onFile(".FIELD.sc1.orig.part"), {"-e", "inject=unlink,unlinkat:error=EIO"}),
                          {"--reduce", "4", "--in-place=.orig", "FIELD", "9:1"});
  EXPECT_EQ(r.exitStatus, 255) << r.err;
  // strace tells how it found the file that was there; the program says one thing.
  EXPECT_NE(r.err.find("sc1resize: .FIELD.sc1.orig.part: Input/output error\n"), std::string::npos) << r.err;
  EXPECT_EQ(countOf(r.err, "sc1resize:"), 1) << r.err;
  EXPECT_EQ(dir.read("FIELD.sc1"), sceneryimage::makeExampleScenery());
  EXPECT_FALSE(dir.exists("FIELD.sc1.orig"));
  EXPECT_EQ(hiddenEntries(dir.path()), std::vector<std::string>{".FIELD.sc1.orig.part"});
}

// A refused edit is known from a walk of the input: it opens nothing to
// create and writes nothing but its refusal, which is the one --dry-run gives.
TEST_F(Transaction, ARefusedEditWritesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool existing;
  } cases[] = {
      {"--output, a number past the end", {"--reduce", "4", "--output", "X", "FIELD", "9:99999999"}, false},
      {"--output, only a library object", {"--reduce", "4", "--output", "X", "FIELD", "9:4"}, false},
      {"--force over an output", {"--force", "--reduce", "4", "FIELD", "9:99999999"}, true},
      {"--in-place", {"--reduce", "4", "--in-place", "FIELD", "9:99999999"}, false},
      {"--in-place=.orig", {"--reduce", "4", "--in-place=.orig", "FIELD", "9:99999999"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.remove("FIELD_.sc1");
    if (c.existing) dir.write("FIELD_.sc1", Bytes(100, 0x55));
    RunResult dry = dryRun(c.args);
    ASSERT_EQ(dry.exitStatus, 1) << dry.err;
    std::string log = dir.file("trace");
    RunResult r =
        runTraced({"-y", "-o", log, "-e",
                   "trace=openat,creat,write,pwrite64,writev,pwritev,copy_file_range,sendfile,ftruncate,fallocate"},
                  c.args);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.err, dry.err);
    std::vector<Call> calls = readTrace(log);
    dir.remove("trace");
    for (const Call& call : calls) {
      if (call.name == "openat" || call.name == "creat") {
        EXPECT_EQ(call.text.find("O_CREAT"), std::string::npos) << call.text;
      } else {
        // Standard error, the refusal itself, is a pipe here; so is whatever a sanitizer writes.
        EXPECT_EQ(call.text.find("<" + realPath(dir.path()) + "/"), std::string::npos) << call.text;
      }
    }
    EXPECT_EQ(dir.read("FIELD.sc1"), sceneryimage::makeExampleScenery());
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
  }
}

// On a disk too full for a copy of the input, a refusal is still a refusal.
TEST_F(Transaction, ARefusedEditOnAFullDiskIsTheRefusal) {
  SmallDisk disk("size=2m");
  if (!disk.unusable().empty()) GTEST_SKIP() << disk.unusable();
  Bytes input = sceneryimage::makeExampleScenery();
  input.resize(1200 * 1024, 0);
  disk.folder.write("FIELD.sc1", input);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--reduce", "4", "--output", "X", "FIELD", "9:99999999"},
        std::vector<std::string>{"--reduce", "4", "--in-place=.orig", "FIELD", "9:99999999"}}) {
    SCOPED_TRACE(args[2]);
    std::vector<std::string> argv = {SC1RESIZE_BINARY, "--dry-run"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult dry = run(argv, "", {.cwd = disk.folder.path()});
    argv.erase(argv.begin() + 1);
    RunResult r = run(argv, "", {.cwd = disk.folder.path()});
    EXPECT_EQ(dry.exitStatus, 1) << dry.err;
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.err, dry.err);
    EXPECT_TRUE(hiddenEntries(disk.folder.path()).empty());
    EXPECT_EQ(disk.folder.read("FIELD.sc1"), input);
  }
}

// A signal that arrives between the creation of a hidden file and its lock
// leaves nothing behind, in every form.
TEST_F(Transaction, ASignalBeforeAHiddenFileIsLockedLeavesNothing) {
  const std::vector<std::string> atLock = {"-e", "inject=flock:signal=TERM:when=1"};
  const std::vector<std::string> keptOriginal = {"--reduce", "4", "--in-place=.orig", "FIELD", "9:1"};
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string script;
    std::string hidden;
    std::vector<std::string> strace;
  } cases[] = {
      {"a new output", {"--reduce", "4", "FIELD", "9:1"}, "", ".FIELD_.sc1.part", atLock},
      {"--in-place", {"--reduce", "4", "--in-place", "FIELD", "9:1"}, "", ".FIELD.sc1.part", atLock},
      {"--in-place=.orig, the edited file", keptOriginal, "", ".FIELD.sc1.part", atLock},
      {"--in-place=.orig, the original kept as a copy", keptOriginal, "", ".FIELD.sc1.orig.part",
       joined(atLock, NO_SECOND_NAME)},
      // No lock of its own: the signal comes as the second name is made.
      {"--in-place=.orig, the original kept as a second name",
       keptOriginal,
       "",
       ".FIELD.sc1.orig.part",
       {"-e", "inject=link,linkat:signal=TERM:when=1"}},
      {"the dialogue", {}, KEEP_AN_EDITED_COPY, ".FIELD_.sc1.part", atLock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : hiddenEntries(dir.path())) dir.remove(name);
    dir.remove("FIELD_.sc1");
    dir.remove("FIELD.sc1.orig");
    dir.write("FIELD.sc1", sceneryimage::makeExampleScenery());
    RunResult r = runTraced(joined(onFile(c.hidden), c.strace), c.args, c.script);
    EXPECT_NE(r.exitStatus, 0);
    EXPECT_TRUE(hiddenEntries(dir.path()).empty()) << hiddenEntries(dir.path())[0];
    EXPECT_FALSE(dir.exists("FIELD_.sc1"));
    EXPECT_FALSE(dir.exists("FIELD.sc1.orig"));
    EXPECT_EQ(dir.read("FIELD.sc1"), sceneryimage::makeExampleScenery());
  }
}

// A run ended by a signal just after it moved its hidden file onto the name
// leaves alone a hidden file of the same name that another run made meanwhile.
TEST_F(Transaction, ASignalJustAfterTheMoveLeavesAnotherRunsHiddenFile) {
  const Bytes planted(7, 0x77);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string script;
  } cases[] = {
      {"the command line", {"--reduce", "4", "FIELD", "9:1"}, ""},
      {"the dialogue", {}, KEEP_AN_EDITED_COPY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.remove("FIELD_.sc1");
    dir.remove(".FIELD_.sc1.part");
    auto edit = std::async(std::launch::async, [&] {
      return runTraced(
          joined(onFile(".FIELD_.sc1.part"), {"-e", "inject=rename,renameat,renameat2:delay_exit=2000000"}), c.args,
          c.script);
    });
    ASSERT_TRUE(waitForName("FIELD_.sc1"));
    pid_t program = waitForProgram();
    ASSERT_NE(program, 0);
    int made = open(dir.file(".FIELD_.sc1.part").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(made, 0) << std::strerror(errno);
    ASSERT_EQ(write(made, planted.data(), planted.size()), static_cast<ssize_t>(planted.size()));
    close(made);
    kill(program, SIGTERM);
    RunResult r = edit.get();
    EXPECT_NE(r.exitStatus, 0);
    EXPECT_EQ(dir.exists(".FIELD_.sc1.part") ? dir.read(".FIELD_.sc1.part") : Bytes(), planted);
  }
}

// A file that appears at the output name while a --force run makes its copy
// is replaced as a file that was there from the start would be: keeping its
// permissions and owner.
TEST_F(Transaction, AFileThatAppearsDuringAForcedRunKeepsItsMode) {
  ASSERT_EQ(chmod(dir.file("FIELD.sc1").c_str(), 0644), 0);
  auto edit = std::async(std::launch::async, [&] {
    return runTraced(joined(onFile(".FIELD_.sc1.part"), {"-e", "inject=fsync:delay_enter=1500000:when=1"}),
                     {"--force", "--reduce", "4", "FIELD", "9:1"});
  });
  ASSERT_TRUE(waitForName(".FIELD_.sc1.part"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  replaceWithNewFile(dir.file("FIELD_.sc1"), Bytes(100, 0x55), 0600);
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(dir.file("FIELD_.sc1").c_str(), ORDINARY_USER, ORDINARY_GROUP), 0);
  }
  RunResult r = edit.get();
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(dir.read("FIELD_.sc1"), reduced(9, 1));
  EXPECT_EQ(modeOf(dir.file("FIELD_.sc1")), "0600");
  struct stat info {};
  ASSERT_EQ(stat(dir.file("FIELD_.sc1").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, root ? ORDINARY_USER : geteuid());
}

// Once the output is in place, a failure is status 255 and names what is
// there; here another program replaces the output just after it was moved.
TEST_F(Transaction, AFailureAfterTheOutputIsInPlaceIsStatus255) {
  const Bytes other(50, 0x66);
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "--force over an output" : "a new output");
    dir.remove("FIELD_.sc1");
    if (existing) dir.write("FIELD_.sc1", Bytes(100, 0x55));
    ino_t before = inodeOf(dir.file("FIELD_.sc1"));
    auto edit = std::async(std::launch::async, [&] {
      return runTraced(
          joined(onFile(".FIELD_.sc1.part"), {"-e", "inject=rename,renameat,renameat2:delay_exit=1500000"}),
          {"--force", "--reduce", "4", "FIELD", "9:1"});
    });
    // The move has been made once another file is at the name.
    for (int i = 0; i < 250 && inodeOf(dir.file("FIELD_.sc1")) == before; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(inodeOf(dir.file("FIELD_.sc1")), before);
    replaceWithNewFile(dir.file("FIELD_.sc1"), other, 0644);
    RunResult r = edit.get();
    EXPECT_EQ(r.exitStatus, 255) << r.err;
    EXPECT_NE(r.err.find("FIELD_.sc1"), std::string::npos) << r.err;
    EXPECT_EQ(dir.read("FIELD_.sc1"), other);
  }
}

// A name that never stays the file that was opened under it ends the run, with
// status 255, within seconds.
TEST_F(Transaction, ANameWhoseIdentityKeepsChangingEndsTheRun) {
  struct Case {
    const char* what;
    std::string name;
    bool existing;
  } cases[] = {
      {"the output's claim", "FIELD_.sc1", true},
      {"the hidden file", ".FIELD_.sc1.part", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.remove("FIELD_.sc1");
    if (c.existing) dir.write("FIELD_.sc1", Bytes(100, 0x55));
    RunResult r = runTraced({"-o", "/dev/null", "-P", c.name, "-e", "inject=stat,lstat,newfstatat,statx:error=ENOENT"},
                            {"--force", "--reduce", "4", "FIELD", "9:1"}, "", {.timeoutSeconds = 10});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 255) << r.err;
  }
}

// The file a run claims is locked through a descriptor open for reading alone
// (a file opened for writing shows as written once it is closed), and an edit
// in place reads its input through that very descriptor.
TEST_F(Transaction, TheClaimedFileIsLockedOpenForReadingAlone) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string script;
    std::vector<std::string> existing;
    std::vector<std::string> claimed;
    bool readsClaimed;
  } cases[] = {
      {"--force over an output",
       {"--force", "--reduce", "4", "FIELD", "9:1"},
       "",
       {"FIELD_.sc1"},
       {"FIELD_.sc1"},
       false},
      {"the dialogue over an output", {}, "FIELD\ny\n0\n\n", {"FIELD_.sc1"}, {"FIELD_.sc1"}, false},
      {"--in-place", {"--reduce", "4", "--in-place", "FIELD", "9:1"}, "", {}, {"FIELD.sc1"}, true},
      {"--in-place=.orig over an older kept original",
       {"--force", "--reduce", "4", "--in-place=.orig", "FIELD", "9:1"},
       "",
       {"FIELD.sc1.orig"},
       {"FIELD.sc1", "FIELD.sc1.orig"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("FIELD.sc1", sceneryimage::makeExampleScenery());
    dir.remove("FIELD_.sc1");
    dir.remove("FIELD.sc1.orig");
    for (const std::string& name : c.existing) dir.write(name, Bytes(100, 0x55));
    std::string log = dir.file("trace");
    RunResult r = runTraced({"-y", "-o", log, "-e",
                             "trace=openat,flock,fcntl,dup,dup2,dup3,close,read,pread64,readv,preadv,copy_file_range,"
                             "sendfile"},
                            c.args, c.script);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // Open file descriptions: what each descriptor stands for, whether it was
    // opened for writing, and whether it is locked.
    std::map<int, int> description;
    std::vector<bool> writable, locked;
    std::map<std::string, bool> lockedExclusive, lockedForWriting;
    bool readUnlocked = false;
    std::string input = realFile("FIELD.sc1");
    for (const Call& call : readTrace(log)) {
      if (call.name == "openat" && call.result >= 0) {
        description[call.result] = static_cast<int>(writable.size());
        writable.push_back(call.text.find("O_RDWR") != std::string::npos);
        locked.push_back(false);
      } else if ((call.name == "fcntl" && call.text.find("F_DUPFD") != std::string::npos) ||
                 isOneOf(call.name, {"dup", "dup2", "dup3"})) {
        if (call.result >= 0 && description.count(call.fd)) description[call.result] = description[call.fd];
      } else if (call.name == "close") {
        description.erase(call.fd);
      } else if (call.name == "flock" && call.result == 0 && description.count(call.fd)) {
        bool exclusive = call.text.find("LOCK_EX") != std::string::npos;
        locked[static_cast<size_t>(description[call.fd])] = exclusive;
        lockedExclusive[call.fdPath] |= exclusive;
        if (exclusive) lockedForWriting[call.fdPath] |= writable[static_cast<size_t>(description[call.fd])];
      } else if (call.fdPath == input &&
                 isOneOf(call.name, {"read", "pread64", "readv", "preadv", "copy_file_range"})) {
        if (c.readsClaimed && (!description.count(call.fd) || !locked[static_cast<size_t>(description[call.fd])])) {
          if (!readUnlocked) ADD_FAILURE() << "read through a descriptor that is not locked: " << call.text;
          readUnlocked = true;
        }
      }
    }
    dir.remove("trace");
    for (const std::string& name : c.claimed) {
      EXPECT_TRUE(lockedExclusive[realFile(name)]) << name << " is not locked";
      EXPECT_FALSE(lockedForWriting[realFile(name)]) << name << " is locked through a descriptor open for writing";
    }
  }
}

// Where the claimed file cannot be opened for writing, it is locked read-only,
// and the run goes on: a read-only file of another owner, an immutable one,
// one on a read-only mount.
TEST_F(Transaction, AClaimedFileThatCannotBeOpenedForWritingIsStillClaimed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for another owner, chattr and a mount";
  const Bytes old(100, 0x55);
  const std::vector<std::string> dryRunArgs = {"--dry-run", "--force", "--reduce", "4", "FIELD", "9:3"};
  const std::vector<std::string> refusedArgs = {"--force", "--reduce", "4", "FIELD", "9:99999999"};
  auto inFolder = [](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {SC1RESIZE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  };
  // A dry run in folder, which must lock its output all the same.
  auto lockingDryRun = [&](const std::string& folder, const std::string& log, bool asOrdinaryUser) {
    RunResult r = run(traced({"-y", "-o", log, "-e", "trace=flock"}, dryRunArgs), "",
                      {.cwd = folder, .asOrdinaryUser = asOrdinaryUser});
    std::vector<Call> calls = readTrace(log);
    std::string output = realPath(folder) + "/FIELD_.sc1";
    EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), [&](const Call& call) {
      return call.fdPath == output && call.text.find("LOCK_EX") != std::string::npos && call.result == 0;
    })) << readText(log);
    std::filesystem::remove(log);
    return r;
  };
  {
    SCOPED_TRACE("a read-only output of another owner, run as its folder's owner");
    TempDir folder;
    folder.write("FIELD.sc1", sceneryimage::makeExampleScenery());
    folder.write("FIELD_.sc1", old);
    handToOrdinaryUser(folder.path());
    ASSERT_EQ(chown(folder.file("FIELD_.sc1").c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(folder.file("FIELD_.sc1").c_str(), 0444), 0);
    RunResult dry = lockingDryRun(folder.path(), folder.file("trace"), true);
    if (dry.exitStatus == ORDINARY_USER_CANNOT_RUN) GTEST_SKIP() << ORDINARY_USER_CANNOT_RUN_WHY;
    EXPECT_EQ(dry.exitStatus, 0) << dry.err;
    EXPECT_EQ(folder.read("FIELD_.sc1"), old);
    RunResult edit =
        run(inFolder({"--force", "--reduce", "4", "FIELD", "9:3"}), "", {.cwd = folder.path(), .asOrdinaryUser = true});
    EXPECT_EQ(edit.exitStatus, 0) << edit.err;
    EXPECT_EQ(folder.read("FIELD_.sc1"), reduced(9, 3));
  }
  {
    SCOPED_TRACE("an immutable output");
    dir.write("FIELD_.sc1", old);
    Immutable immutable(dir.file("FIELD_.sc1"));
    if (immutable.ok()) {
      RunResult dry = lockingDryRun(dir.path(), dir.file("trace"), false);
      EXPECT_EQ(dry.exitStatus, 0) << dry.err;
      RunResult refused = runWith(refusedArgs);
      EXPECT_EQ(refused.exitStatus, 1) << refused.err;
      EXPECT_EQ(dir.read("FIELD_.sc1"), old);
    } else {
      std::cout << "[ SKIPPED  ] an immutable output: chattr +i cannot be used here\n";
    }
  }
  {
    SCOPED_TRACE("a read-only mount");
    SmallDisk disk("size=1m");
    if (!disk.unusable().empty()) GTEST_SKIP() << disk.unusable();
    disk.folder.write("FIELD.sc1", sceneryimage::makeExampleScenery());
    disk.folder.write("FIELD_.sc1", old);
    ASSERT_TRUE(disk.makeReadOnly()) << std::strerror(errno);
    RunResult dry = lockingDryRun(disk.folder.path(), dir.file("trace"), false);
    EXPECT_EQ(dry.exitStatus, 0) << dry.err;
    for (const std::vector<std::string>& args :
         {refusedArgs, std::vector<std::string>{"--reduce", "4", "--in-place", "FIELD", "9:99999999"}}) {
      SCOPED_TRACE(args[0]);
      RunResult refused = run(inFolder(args), "", {.cwd = disk.folder.path()});
      EXPECT_EQ(refused.exitStatus, 1) << refused.err;
    }
    EXPECT_EQ(disk.folder.read("FIELD_.sc1"), old);
  }
}

// The dialogue's finish checks every close of its copy: a close that fails
// is told instead of "written to disk", with status 255.
TEST_F(Transaction, TheDialoguesFinishTellsAFailedCloseOfItsCopy) {
  int injected = 0;
  for (int when = 1; when <= 4; ++when) {
    SCOPED_TRACE("close number " + std::to_string(when));
    dir.remove("FIELD_.sc1");
    std::string log = dir.file("trace");
    RunResult r = runTraced({"-y", "-o", log, "-P", realFile("FIELD_.sc1"), "-e", "trace=close", "-e",
                             "inject=close:error=EIO:when=" + std::to_string(when)},
                            {}, KEEP_AN_EDITED_COPY);
    bool failed = readText(log).find("(INJECTED)") != std::string::npos;
    dir.remove("trace");
    if (failed) {
      ++injected;
      EXPECT_EQ(r.exitStatus, 255);
      EXPECT_EQ(countOf(r.out, "written to disk"), 0) << r.out;
    } else {
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(countOf(r.out, "FIELD_.sc1 written to disk\n"), 1) << r.out;
    }
  }
  EXPECT_GE(injected, 1);
}

// Names up to the system's limit can be edited, where the usual hidden name
// beside them would be too long, and two runs on such a name still exclude
// each other.
TEST_F(Transaction, NamesUpToTheSystemsLimitCanBeEdited) {
  const size_t limit = static_cast<size_t>(pathconf(dir.path().c_str(), _PC_NAME_MAX));
  ASSERT_GE(limit, 255u);
  const Bytes example = sceneryimage::makeExampleScenery();
  const std::string longest(limit - 4, 'a');
  const std::string kept(limit - 6, 'k');
  const std::string atLimit(limit - 4, 'b');
  const std::string shorter(limit - 9, 'c');
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> args;
    std::string output;
    std::string original;
  } cases[] = {
      {"--output at the limit", "FIELD", {"--output", atLimit}, atLimit + ".sc1", ""},
      {"--output 5 bytes short of it", "FIELD", {"--output", shorter}, shorter + ".sc1", ""},
      {"an input at the limit, --output", longest, {"--output", "OUT"}, "OUT.sc1", ""},
      {"--in-place at the limit", longest, {"--in-place"}, longest + ".sc1", ""},
      {"--in-place=.o at the limit", kept, {"--in-place=.o"}, kept + ".sc1", kept + ".sc1.o"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write(c.input + ".sc1", example);
    std::vector<std::string> args = {"--reduce", "4"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {c.input, "9:1"});
    RunResult r = runWith(args);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(dir.exists(c.output) ? dir.read(c.output) : Bytes(), reduced(9, 1));
    if (!c.original.empty()) {
      EXPECT_EQ(dir.exists(c.original) ? dir.read(c.original) : Bytes(), example);
    }
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
    for (const std::string& name : {c.output, c.original, c.input + ".sc1"}) {
      if (!name.empty()) dir.remove(name);
    }
  }

  // A run held up before it publishes, and a second one on the same name.
  const std::string output(limit - 4, 'b');
  dir.write("FIELD.sc1", example);
  auto first = std::async(std::launch::async, [&] {
    return runTraced({"-o", "/dev/null", "-e", "inject=fsync:delay_enter=1500000:when=1"},
                     {"--reduce", "4", "--output", output, "FIELD", "9:1"});
  });
  bool hidden = false;
  for (int i = 0; i < 250 && !hidden; ++i) {
    hidden = !hiddenEntries(dir.path()).empty();
    if (!hidden) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(hidden);
  RunResult second = runWith({"--force", "--reduce", "64", "--output", output, "FIELD", "9:2"});
  RunResult r = first.get();
  EXPECT_EQ(second.exitStatus, 1) << second.err;
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(dir.read(output + ".sc1"), reduced(9, 1));
  EXPECT_TRUE(hiddenEntries(dir.path()).empty());
}

// A hidden file that another user's run left, which this run may not open, is
// named and left alone: a refusal, with nothing written.
TEST_F(Transaction, AHiddenFileOfAnotherUsersRunIsNamedAndLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to leave a file of another user";
  handToOrdinaryUser(dir.path());
  const Bytes left(10, 0x11);
  dir.write(".FIELD_.sc1.part", left);
  ASSERT_EQ(chown(dir.file(".FIELD_.sc1.part").c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(dir.file(".FIELD_.sc1.part").c_str(), 0600), 0);
  RunResult r =
      run({SC1RESIZE_BINARY, "--reduce", "4", "FIELD", "9:1"}, "", {.cwd = dir.path(), .asOrdinaryUser = true});
  if (r.exitStatus == ORDINARY_USER_CANNOT_RUN) GTEST_SKIP() << ORDINARY_USER_CANNOT_RUN_WHY;
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err,
            "sc1resize: .FIELD_.sc1.part was left by a run of another user (root), and may not be removed by this "
            "one; it is left as it is\n");
  EXPECT_EQ(dir.read(".FIELD_.sc1.part"), left);
  EXPECT_FALSE(dir.exists("FIELD_.sc1"));
}

}  // namespace

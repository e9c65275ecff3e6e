// The Windows program under Wine beside this build's Linux program: the same
// answers or arguments, each in a fresh folder, give the same files, the same
// exit status and, line ends aside, the same output.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "support/fixtures.h"
#include "support/small_disk.h"
#include "support/test_program.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

struct Outcome {
  RunResult result;
  std::map<std::string, Bytes> files;  // everything in the folder afterwards
};

// Runs program with args and script in a new folder holding the example file
// and, when given, an earlier copy.
Outcome runInNewFolder(const std::string& program, const std::vector<std::string>& args, const std::string& script,
                       bool earlierCopy) {
  TempDir folder;
  folder.write("FIELD.sc1", sceneryimage::makeExampleScenery());
  if (earlierCopy) folder.write("FIELD_.sc1", Bytes{1, 2, 3});
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  Outcome outcome;
  outcome.result = run(argv, script, {.cwd = folder.path()});
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    std::string name = entry.path().filename().string();
    outcome.files[name] = folder.read(name);
  }
  return outcome;
}

struct Case {
  const char* what;
  std::vector<std::string> args;
  const char* script;
  bool earlierCopy;
};

void expectSameOutcome(const Case& c) {
  SCOPED_TRACE(c.what);
  Outcome onLinux = runInNewFolder(SC1RESIZE_LINUX_BINARY, c.args, c.script, c.earlierCopy);
  Outcome onWindows = runInNewFolder(SC1RESIZE_BINARY, c.args, c.script, c.earlierCopy);
  EXPECT_FALSE(onWindows.result.timedOut);
  EXPECT_EQ(onWindows.result.exitStatus, onLinux.result.exitStatus);
  EXPECT_EQ(onWindows.result.out, onLinux.result.out);
  EXPECT_EQ(onWindows.result.err, onLinux.result.err);
  EXPECT_EQ(onWindows.files, onLinux.files);
}

class WindowsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testingWindowsProgram()) {
      GTEST_SKIP() << "the program under test is this build's own; configure with "
                      "-DSC1RESIZE_TEST_PROGRAM=\"wine;/path/to/sc1resize.exe\" to compare the Windows program";
    }
  }
};

TEST_F(WindowsProgram, ScriptedDialoguesGiveWhatTheLinuxProgramGives) {
  const Case cases[] = {
      {"an enlargement", {}, "FIELD\n9\n3\ny\nE\n16\n10\n\n0\n\n", false},
      {"a reduction, then an enlargement", {}, "FIELD\n9\n1\ny\nR\n4\n\n2\n2\ny\nE\n16\n5\n\n0\n\n", false},
      {"answers with Windows line ends", {}, "FIELD\r\n9\r\n3\r\ny\r\nE\r\n64\r\n10\r\n\r\n0\r\n\r\n", false},
      {"an accepted overwrite", {}, "FIELD\ny\n9\n2\ny\nR\n16\n\n0\n\n", true},
      {"a refused overwrite and another name", {}, "FIELD\nn\nOTHER\n0\n\n", true},
      {"a library object", {}, "FIELD\n9\n4\n\n\n0\n\n", false},
      {"a missing object", {}, "FIELD\n9\n9\n\n0\n\n", false},
      {"quitting at once", {}, "FIELD\n0\n\n", false},
      {"a missing input file", {}, "NOPE\n\n", false},
      {"an output in a missing folder", {}, "FIELD\nn\nNODIR/OUT\n\n", true},
      {"the end of input at the menu", {}, "FIELD\n", false},
      {"the list", {"--list", "FIELD"}, "", false},
      {"the help", {"--help"}, "", false},
      {"the version", {"--version"}, "", false},
      {"a wrong argument", {"--frobnicate"}, "", false},
  };
  for (const Case& c : cases) expectSameOutcome(c);
}

TEST_F(WindowsProgram, CommandLineEditsGiveWhatTheLinuxProgramGives) {
  RunResult help = run({SC1RESIZE_LINUX_BINARY, "--help"}, "");
  if (help.out.find("--enlarge") == std::string::npos) {
    GTEST_SKIP() << "this build's program has no --enlarge yet";
  }
  const Case cases[] = {
      {"an enlargement", {"--enlarge", "16", "--range", "10", "FIELD", "9:3"}, "", false},
      {"an enlargement over an earlier copy", {"--enlarge", "16", "--range", "10", "FIELD", "9:3"}, "", true},
  };
  for (const Case& c : cases) expectSameOutcome(c);
}

// Standard output a pipe whose reader has gone, as under "| head": a broken
// pipe to both, as Linux tells it with SIGPIPE ignored, and not the C
// runtime's "Invalid argument".
TEST_F(WindowsProgram, OutputToAPipeWhoseReaderHasGoneIsABrokenPipe) {
  const std::vector<std::string> forms[] = {
      {"--list", "FIELD"},
      {"--list", "FIELD", "--format", "json"},
      {"--compare", "FIELD", "FIELD"},
  };
  for (const std::string& program : {std::string(SC1RESIZE_LINUX_BINARY), std::string(SC1RESIZE_BINARY)}) {
    for (const std::vector<std::string>& args : forms) {
      SCOPED_TRACE(program + " " + args[0] + " " + args.back());
      TempDir folder;
      folder.write("FIELD.sc1", sceneryimage::makeExampleScenery());
      std::vector<std::string> argv = {program};
      argv.insert(argv.end(), args.begin(), args.end());
      RunResult r = run(argv, "", {.cwd = folder.path(), .readerGone = true});
      EXPECT_EQ(r.exitStatus, 255);
      EXPECT_NE(r.err.find("Broken pipe"), std::string::npos) << r.err;
    }
  }
}

// Many workers opening, locking, looking at, publishing and closing files at
// once, each through the file layer's record of its descriptors: every file
// comes out as the Linux program makes it, and the run tells what it does.
TEST_F(WindowsProgram, EightWorkersOverTwoHundredFilesGiveWhatTheLinuxProgramGives) {
  constexpr int FILES = 200;
  std::vector<std::string> names;
  std::vector<Bytes> inputs;
  for (int n = 0; n < FILES; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.sc1", n);
    names.push_back(name);
    // Each file's bytes its own: one more building than the file before.
    std::vector<Bytes> buildings;
    for (int i = 0; i <= n % 40; ++i) {
      buildings.push_back(sceneryimage::makeRecord(9, {.positionA = 1000 * i + n, .buildingKind = 40}));
    }
    inputs.push_back(sceneryimage::makeScenery({{2, {sceneryimage::makeRecord(2, {})}}, {9, buildings}}));
  }
  const std::vector<std::string> destinations[] = {{"--output-dir", "out"}, {"--in-place=.orig"}};
  for (const std::vector<std::string>& destination : destinations) {
    SCOPED_TRACE(destination[0]);
    std::map<std::string, std::map<std::string, Bytes>> made;
    std::map<std::string, RunResult> told;
    for (const std::string& program : {std::string(SC1RESIZE_LINUX_BINARY), std::string(SC1RESIZE_BINARY)}) {
      TempDir folder;
      for (int n = 0; n < FILES; ++n) folder.write(names[static_cast<size_t>(n)], inputs[static_cast<size_t>(n)]);
      // Made before, so that which file's worker made it is not told.
      std::filesystem::create_directory(folder.file("out"));
      std::vector<std::string> argv = {program, "--enlarge", "4", "--range", "10", "-s", "9", "--jobs", "8"};
      argv.insert(argv.end(), destination.begin(), destination.end());
      argv.insert(argv.end(), names.begin(), names.end());
      told[program] = run(argv, "", {.cwd = folder.path(), .timeoutSeconds = 300});
      for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        if (!entry.is_regular_file()) continue;
        std::string name = std::filesystem::relative(entry.path(), folder.path()).generic_string();
        made[program][name] = folder.read(name);
      }
    }
    const RunResult& onLinux = told[SC1RESIZE_LINUX_BINARY];
    const RunResult& onWindows = told[SC1RESIZE_BINARY];
    ASSERT_EQ(onLinux.exitStatus, 0) << onLinux.err;
    EXPECT_FALSE(onWindows.timedOut);
    EXPECT_EQ(onWindows.exitStatus, 0) << onWindows.err;
    EXPECT_EQ(onWindows.err, onLinux.err);
    EXPECT_EQ(onWindows.out, onLinux.out);
    EXPECT_EQ(made[SC1RESIZE_BINARY].size(), made[SC1RESIZE_LINUX_BINARY].size());
    EXPECT_TRUE(made[SC1RESIZE_BINARY] == made[SC1RESIZE_LINUX_BINARY]);
  }
}

// A full disk ends an edit. The file being made goes too, also where its name
// is too long to be set aside under a longer one before it is deleted, as
// Windows removals do: it is then deleted where it is.
TEST_F(WindowsProgram, AFailedEditLeavesNoFileBeingMadeWhereItCannotBeSetAside) {
  SmallDisk disk("size=2m");
  if (!disk.unusable().empty()) GTEST_SKIP() << disk.unusable();
  TempDir& small = disk.folder;
  Bytes input = sceneryimage::makeExampleScenery();
  input.resize(1200 * 1024, 0);
  small.write("FIELD.sc1", input);
  // ".NAME.sc1.part" fits the file system's 255 bytes; ".removed-PID-N" after it does not.
  std::string name(236, 'L');
  RunResult r = run({SC1RESIZE_BINARY, "--reduce", "4", "--output", name, "FIELD", "9:3"}, "", {.cwd = small.path()});
  EXPECT_EQ(r.exitStatus, 255) << r.err;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(small.path())) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"FIELD.sc1"});
  EXPECT_EQ(small.read("FIELD.sc1"), input);
}

}  // namespace

// An edit of every building writes its copy in one pass, sending each block on
// to the disk as it goes. Where the system cannot, the flush does it all and
// the bytes are the same; a failure of the disk is a failed write that leaves
// nothing behind.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/small_disk.h"
#include "support/strace.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

// Buildings of 8 KiB, every one edited: the copy's dense path, with a tail
// past the last whole disk block.
Bytes everyBuildingScenery(int count) {
  std::map<int, std::vector<Bytes>> sections;
  for (int i = 0; i < count; ++i) {
    int32_t step = (i % 1024) * 64;
    sections[9].push_back(sceneryimage::makeRecord(
        9, {.length = 8192, .positionA = 65536 + step, .positionB = -65536 - step, .buildingKind = 2}));
  }
  return sceneryimage::makeScenery(sections);
}

const std::vector<std::string> ENLARGE_EVERY_BUILDING = {"--enlarge", "16",  "--range", "10",      "--quiet",
                                                         "--output",  "OUT", "FIELD",   "building"};

class Writeback : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testingWindowsProgram()) GTEST_SKIP() << "the Windows program leaves all writing to the flush";
    dir.write("FIELD.sc1", input);
  }

  RunResult enlarge(const std::vector<std::string>& injections = {}, const std::string& trace = "/dev/null") {
    dir.remove("OUT.sc1");
    std::vector<std::string> argv;
    if (!injections.empty()) {
      // A sanitizer build's leak check cannot run under a tracer.
      argv = quietStrace({"-f", "-o", trace, "-P", realPath(dir.path()) + "/.OUT.sc1.part"});
      for (const std::string& injection : injections) {
        argv.push_back("-e");
        argv.push_back("inject=" + injection);
      }
    }
    argv.push_back(SC1RESIZE_BINARY);
    argv.insert(argv.end(), ENLARGE_EVERY_BUILDING.begin(), ENLARGE_EVERY_BUILDING.end());
    return run(argv, "", {.cwd = dir.path(), .noInput = true});
  }

  std::string traced(const std::string& trace) {
    Bytes text = dir.read(trace);
    dir.remove(trace);
    return std::string(text.begin(), text.end());
  }

  // 24 MiB: far enough for the written bytes to be waited for and let go.
  const Bytes input = everyBuildingScenery(3000);
  TempDir dir{SC1RESIZE_BUILD_FOLDER};
};

TEST_F(Writeback, WhereTheSystemCannotSendBlocksOnTheBytesAreTheSame) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  RunResult plain = enlarge();
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  const Bytes expected = dir.read("OUT.sc1");
  ASSERT_EQ(expected.size(), input.size());
  ASSERT_NE(expected, input);
  struct Case {
    const char* what;
    std::vector<std::string> injections;
  } cases[] = {
      {"no such call", {"sync_file_range:error=ENOSYS"}},
      {"a file it does not take, from the second block on", {"sync_file_range:error=EINVAL:when=2+"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = enlarge(c.injections, dir.file("trace"));
    std::string calls = traced("trace");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(calls.find("(INJECTED)"), std::string::npos) << "nothing was refused:\n" << calls;
    EXPECT_TRUE(dir.read("OUT.sc1") == expected);
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
  }
}

TEST_F(Writeback, AFailingDiskIsAFailedWriteThatLeavesNothing) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    std::vector<std::string> injections;
    const char* report;
  } cases[] = {
      {"a block sent on to a failing disk", {"sync_file_range:error=EIO:when=2"}, "Input/output error"},
      // The sixteenth MiB sent on, then the first 8 MiB waited for.
      {"blocks waited for on a failing disk", {"sync_file_range:error=EIO:when=17"}, "Input/output error"},
      {"a full disk at a block's write", {"write:error=ENOSPC:when=2"}, "No space left on device"},
      {"a disk failing at the last block's write", {"write:error=EIO:when=3"}, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = enlarge(c.injections, dir.file("trace"));
    std::string calls = traced("trace");
    EXPECT_NE(calls.find("(INJECTED)"), std::string::npos) << "nothing failed:\n" << calls;
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_TRUE(r.err.ends_with(std::string(".OUT.sc1.part: Write error: ") + c.report + "\n")) << r.err;
    EXPECT_FALSE(dir.exists("OUT.sc1"));
    EXPECT_TRUE(hiddenEntries(dir.path()).empty());
    EXPECT_EQ(dir.read("FIELD.sc1"), input);
  }
}

TEST_F(Writeback, AFullDiskIsAFailedWriteThatLeavesNothing) {
  // Room for the input and two thirds of the output, past the bytes let go.
  SmallDisk disk("size=40m");
  if (!disk.unusable().empty()) GTEST_SKIP() << disk.unusable();
  disk.folder.write("FIELD.sc1", input);
  std::vector<std::string> argv = {SC1RESIZE_BINARY};
  argv.insert(argv.end(), ENLARGE_EVERY_BUILDING.begin(), ENLARGE_EVERY_BUILDING.end());
  RunResult r = run(argv, "", {.cwd = disk.folder.path(), .noInput = true});
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_TRUE(r.err.ends_with(".OUT.sc1.part: Write error: No space left on device\n")) << r.err;
  EXPECT_FALSE(disk.folder.exists("OUT.sc1"));
  EXPECT_TRUE(hiddenEntries(disk.folder.path()).empty());
  EXPECT_EQ(disk.folder.read("FIELD.sc1"), input);
}

}  // namespace

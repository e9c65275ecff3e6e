// System calls made to fail under the running program: every read and write
// failure must be reported, end the run, and leave the input and every record
// whole.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "support/fixtures.h"
#include "support/strace.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

// The example file, small enough to be read and written in one system call.
Bytes smallScenery() { return sceneryimage::makeExampleScenery(); }

// Several copy blocks long (about 1 MB), with the Building section beyond the
// first read's reach, so that the walk reads from the file again.
Bytes largeScenery() {
  std::map<int, std::vector<Bytes>> sections;
  sections[2].assign(1500, sceneryimage::makeRecord(2, {.length = 40, .positionA = 65536}));
  for (int i = 0; i < 5000; ++i) {
    sections[9].push_back(sceneryimage::makeRecord(9, {.length = 200, .positionA = i, .positionB = -i}));
  }
  return sceneryimage::makeScenery(sections);
}

// Building 3 enlarged by 16 with a range of 10 nm, then quit.
const std::string ENLARGE_BUILDING_3 = "FIELD\n9\n3\ny\nE\n16\n10\n\n0\n\n";

Bytes enlargedBuilding3(Bytes image) {
  size_t at = recordPosition(image, 9, 3);
  image[at + 7] = 72;
  image[at + 8] = 0;
  image[at + 18] = 6;
  return image;
}

bool isPrefixOf(const Bytes& part, const Bytes& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

enum class Traced { input, output };

struct FaultCase {
  const char* path;  // the code path that meets the failure
  bool large;
  Traced traced;       // the file whose system calls fail
  const char* inject;  // strace's fault: syscall, error and which call
  const char* report;
  const std::string& shownLast;  // the dialogue's last output before the failure
};

const char WRITE_ERROR[] = "Write error:: Input/output error\n";
const char READ_ERROR[] = "Read error:: Input/output error\n";

const FaultCase FAULT_CASES[] = {
    {"a block written during the copy", true, Traced::output, "write:error=EIO:when=1", WRITE_ERROR, NAME_QUESTION},
    {"the copy's only block", false, Traced::output, "write:error=EIO:when=1", WRITE_ERROR, NAME_QUESTION},
    {"the close of the copy", false, Traced::output, "close:error=EIO:when=1", WRITE_ERROR, NAME_QUESTION},
    {"the first read of the input", false, Traced::input, "read:error=EIO:when=1", READ_ERROR, NAME_QUESTION},
    {"a read of the input during the copy", true, Traced::input, "read:error=EIO:when=3", READ_ERROR, NAME_QUESTION},
    {"the seek to the section directory", false, Traced::output, "lseek:error=EIO:when=1", READ_ERROR, NAME_QUESTION},
    // The first read is the C library's own, made to position the stream; it
    // retries a failed one itself.
    {"the section directory's read", false, Traced::output, "read:error=EIO:when=2", READ_ERROR, NAME_QUESTION},
    {"a seek of the walk", true, Traced::output, "lseek:error=EIO:when=2", READ_ERROR, NUMBER_QUESTION},
    // The first two reads were the directory's; from then on every read fails,
    // the C library's retries included.
    {"a record read of the walk", true, Traced::output, "read:error=EIO:when=3+", READ_ERROR, NUMBER_QUESTION},
    {"the record's write-back", false, Traced::output, "write:error=EIO:when=2", WRITE_ERROR, HIT_ANY_KEY},
    {"the close of the work file at the finish", false, Traced::output, "close:error=EIO:when=2", WRITE_ERROR,
     TYPE_QUESTION},
};

class Faults : public SceneryFolder {
 protected:
  // The folder's real path: strace matches a file by the path its descriptor
  // resolves to.
  std::string realFile(const std::string& name) { return realPath(dir.path()) + "/" + name; }
};

TEST_F(Faults, EveryFailedReadOrWriteIsReportedAndLeavesTheFilesWhole) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  for (const FaultCase& c : FAULT_CASES) {
    SCOPED_TRACE(c.path);
    Bytes input = c.large ? largeScenery() : smallScenery();
    dir.write("FIELD.sc1", input);
    dir.remove("FIELD_.sc1");
    std::string traced = realFile(c.traced == Traced::input ? "FIELD.sc1" : "FIELD_.sc1");
    // A sanitizer build's leak check cannot run under a tracer.
    RunResult r = run({findStrace(), "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-P", traced,
                       "-e", std::string("inject=") + c.inject, SC1RESIZE_BINARY},
                      ENLARGE_BUILDING_3, {.cwd = dir.path()});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 255);
    // Whatever emphasis went before, the report is the last thing written.
    EXPECT_TRUE(r.err.ends_with(c.report)) << r.err;
    EXPECT_TRUE(r.out.ends_with(c.shownLast)) << r.out;
    EXPECT_EQ(dir.read("FIELD.sc1"), input);
    if (dir.exists("FIELD_.sc1")) {
      Bytes copy = dir.read("FIELD_.sc1");
      EXPECT_TRUE(isPrefixOf(copy, input) || copy == enlargedBuilding3(input)) << "a record is half-written";
    }
  }
}

TEST_F(Faults, FileSizeLimitDuringTheCopyIsAWriteError) {
  Bytes input = largeScenery();
  dir.write("FIELD.sc1", input);
  RunResult r = runIn(ENLARGE_BUILDING_3, {.fileSizeLimit = 100000});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_EQ(r.err, "Write error:: File too large\n");
  EXPECT_EQ(dir.read("FIELD.sc1"), input);
  EXPECT_TRUE(isPrefixOf(dir.read("FIELD_.sc1"), input));
}

}  // namespace

// System calls made to fail under the running program: every read and write
// failure must be reported, end the run, and leave the input and every record
// whole; a copy the kernel cannot make is made by reading and writing.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "support/fixtures.h"
#include "support/strace.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

enum class Input {
  small,        // the example file, read and written in one system call
  large,        // several copy blocks (about 1 MB), the Building section past the directory's first read
  longRecords,  // long buildings, so that the walk reads the wanted one apart from its header
};

struct Scenario {
  Bytes image;
  int building;  // the one enlarged
};

Scenario scenario(Input input) {
  if (input == Input::small) return {sceneryimage::makeExampleScenery(), 3};
  std::map<int, std::vector<Bytes>> sections;
  if (input == Input::large) {
    sections[2].assign(1500, sceneryimage::makeRecord(2, {.length = 40, .positionA = 65536}));
    for (int i = 0; i < 5000; ++i) {
      sections[9].push_back(sceneryimage::makeRecord(9, {.length = 200, .positionA = i, .positionB = -i}));
    }
    return {sceneryimage::makeScenery(sections), 3};
  }
  for (int i = 0; i < 8; ++i) {
    sections[9].push_back(sceneryimage::makeRecord(9, {.length = 60000, .positionA = 65536 * i}));
  }
  // Past the walk's first window, which holds the first four.
  return {sceneryimage::makeScenery(sections), 6};
}

enum class Traced { input, output };

struct FaultCase {
  const char* path;  // the code path that meets the failure
  Input input;
  Traced traced;                        // the file whose system calls fail
  std::vector<std::string> injections;  // strace's faults: syscall, error and which call
  const char* report;
  const std::string& shownLast;  // the dialogue's last output before the failure
};

const char WRITE_ERROR[] = "Write error:: Input/output error\n";
const char READ_ERROR[] = "Read error:: Input/output error\n";

// The kernel's copy, refused as where it cannot copy, or failed as a disk would fail it.
const char KERNEL_COPY_UNSUPPORTED[] = "copy_file_range:error=ENOSYS";
const char KERNEL_COPY_FAILS[] = "copy_file_range:error=EIO";

const FaultCase FAULT_CASES[] = {
    {"a block written during a copy by reading and writing",
     Input::large,
     Traced::output,
     {KERNEL_COPY_UNSUPPORTED, "write:error=EIO:when=2"},
     WRITE_ERROR,
     NAME_QUESTION},
    {"the only block of a copy by reading and writing",
     Input::small,
     Traced::output,
     {KERNEL_COPY_UNSUPPORTED, "write:error=EIO:when=1"},
     WRITE_ERROR,
     NAME_QUESTION},
    {"the first read of a copy by reading and writing",
     Input::small,
     Traced::input,
     {KERNEL_COPY_UNSUPPORTED, "read:error=EIO:when=1"},
     READ_ERROR,
     NAME_QUESTION},
    {"a later read of a copy by reading and writing",
     Input::large,
     Traced::input,
     {KERNEL_COPY_UNSUPPORTED, "read:error=EIO:when=3"},
     READ_ERROR,
     NAME_QUESTION},
    // The kernel's error cannot tell which side failed: the same range, read and
    // written again, tells.
    {"the kernel's copy failing on a read",
     Input::small,
     Traced::input,
     {KERNEL_COPY_FAILS, "read:error=EIO:when=1"},
     READ_ERROR,
     NAME_QUESTION},
    {"the kernel's copy failing on a write",
     Input::small,
     Traced::output,
     {KERNEL_COPY_FAILS, "write:error=EIO:when=1"},
     WRITE_ERROR,
     NAME_QUESTION},
    {"the kernel's copy failing on a later write",
     Input::large,
     Traced::output,
     {KERNEL_COPY_FAILS, "write:error=EIO:when=3"},
     WRITE_ERROR,
     NAME_QUESTION},
    {"the seek to the section directory",
     Input::small,
     Traced::output,
     {"lseek:error=EIO:when=1"},
     READ_ERROR,
     NAME_QUESTION},
    // The first read is the C library's own, made to position the stream; it
    // retries a failed one itself.
    {"the section directory's read",
     Input::small,
     Traced::output,
     {"read:error=EIO:when=2"},
     READ_ERROR,
     NAME_QUESTION},
    {"the walk's first read", Input::large, Traced::output, {"pread64:error=EIO:when=1"}, READ_ERROR, NUMBER_QUESTION},
    {"the walk's read of a header alone",
     Input::longRecords,
     Traced::output,
     {"pread64:error=EIO:when=2"},
     READ_ERROR,
     NUMBER_QUESTION},
    {"the walk's read of the wanted record",
     Input::longRecords,
     Traced::output,
     {"pread64:error=EIO:when=3"},
     READ_ERROR,
     NUMBER_QUESTION},
    {"the record's write-back", Input::small, Traced::output, {"write:error=EIO:when=1"}, WRITE_ERROR, HIT_ANY_KEY},
    {"the flush to disk at the finish",
     Input::small,
     Traced::output,
     {"fsync:error=EIO:when=1"},
     WRITE_ERROR,
     TYPE_QUESTION},
    {"the close of the work file at the finish",
     Input::small,
     Traced::output,
     {"close:error=EIO:when=1"},
     WRITE_ERROR,
     TYPE_QUESTION},
};

class Faults : public SceneryFolder {
 protected:
  // The folder's real path: strace matches a file by the path its descriptor
  // resolves to.
  std::string realFile(const std::string& name) { return realPath(dir.path()) + "/" + name; }

  // Runs the program on input with the injections on the traced file's calls,
  // tracing them into traceFile.
  RunResult runInjected(const Scenario& input, Traced traced, const std::vector<std::string>& injections,
                        const std::string& traceFile = "/dev/null") {
    dir.write("FIELD.sc1", input.image);
    dir.remove("FIELD_.sc1");
    // A sanitizer build's leak check cannot run under a tracer.
    std::vector<std::string> argv = quietStrace({"-f", "-o", traceFile});
    // The copy is made under its hidden name, then moved onto its own.
    for (const char* name : traced == Traced::input ? std::vector<const char*>{"FIELD.sc1"}
                                                    : std::vector<const char*>{".FIELD_.sc1.part", "FIELD_.sc1"}) {
      argv.push_back("-P");
      argv.push_back(realFile(name));
    }
    for (const std::string& injection : injections) {
      argv.push_back("-e");
      argv.push_back("inject=" + injection);
    }
    argv.push_back(SC1RESIZE_BINARY);
    return run(argv, enlargeScript(input.building), {.cwd = dir.path()});
  }
};

TEST_F(Faults, EveryFailedReadOrWriteIsReportedAndLeavesTheFilesWhole) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  for (const FaultCase& c : FAULT_CASES) {
    SCOPED_TRACE(c.path);
    Scenario input = scenario(c.input);
    RunResult r = runInjected(input, c.traced, c.injections);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 255);
    // Whatever emphasis went before, the report is the last thing written.
    EXPECT_TRUE(r.err.ends_with(c.report)) << r.err;
    EXPECT_TRUE(r.out.ends_with(c.shownLast)) << r.out;
    EXPECT_EQ(countOf(r.out, "written to disk"), 0);
    EXPECT_EQ(dir.read("FIELD.sc1"), input.image);
    EXPECT_FALSE(dir.exists(".FIELD_.sc1.part"));
    // A failed copy leaves nothing under any name; a copy made stays, whole.
    if (std::string(c.path).find("copy") != std::string::npos) {
      EXPECT_FALSE(dir.exists("FIELD_.sc1"));
    }
    if (dir.exists("FIELD_.sc1")) {
      Bytes copy = dir.read("FIELD_.sc1");
      EXPECT_TRUE(copy == input.image || copy == enlargedBuilding(input.image, input.building))
          << "a record is half-written";
    }
  }
}

TEST_F(Faults, CopyThatTheKernelCannotMakeIsMadeByReadingAndWriting) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    Input input;
    const char* injection;
  } cases[] = {
      {"no such call", Input::small, "copy_file_range:error=ENOSYS"},
      {"no such call, several blocks", Input::large, "copy_file_range:error=ENOSYS"},
      {"files on different file systems", Input::large, "copy_file_range:error=EXDEV"},
      {"refused after the kernel copied everything", Input::large, "copy_file_range:error=EXDEV:when=2"},
      {"failed where reading and writing succeed", Input::large, "copy_file_range:error=EIO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario input = scenario(c.input);
    std::string trace = dir.file("trace.txt");
    RunResult r = runInjected(input, Traced::input, {c.injection}, trace);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("FIELD_.sc1 written to disk"), std::string::npos);
    EXPECT_EQ(dir.read("FIELD_.sc1"), enlargedBuilding(input.image, input.building));
    EXPECT_EQ(dir.read("FIELD.sc1"), input.image);
    Bytes traced = dir.read("trace.txt");
    EXPECT_GE(countOf(std::string(traced.begin(), traced.end()), "read("), 1) << "the input was never read";
  }
}

TEST_F(Faults, FileSizeLimitDuringTheCopyIsAWriteError) {
  if (testingWindowsProgram()) GTEST_SKIP() << "RLIMIT_FSIZE is POSIX; Wine reports the refused write as an I/O error";
  Bytes input = scenario(Input::large).image;
  dir.write("FIELD.sc1", input);
  RunResult r = runIn(enlargeScript(3), {.fileSizeLimit = 100000});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_EQ(r.err, "Write error:: File too large\n");
  EXPECT_EQ(dir.read("FIELD.sc1"), input);
  EXPECT_FALSE(dir.exists("FIELD_.sc1"));
  EXPECT_FALSE(dir.exists(".FIELD_.sc1.part"));
}

}  // namespace

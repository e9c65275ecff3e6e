// What the program opens for writing when it writes nothing: a file opened so
// shows as written to whatever watches it once it is closed.
#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/strace.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

class ClaimOpens : public SceneryFolder {
 protected:
  // Runs the program under strace, tracing its opens (and any injections)
  // into trace, one line a call, each descriptor with its path.
  RunResult runTraced(const std::vector<std::string>& args, const std::vector<std::string>& injections = {}) {
    // A sanitizer build's leak check cannot run under a tracer.
    std::vector<std::string> argv = {findStrace(), "-f",
                                     "-qq",        "-y",
                                     "-E",         "ASAN_OPTIONS=detect_leaks=0",
                                     "-o",         logs.file("trace"),
                                     "-e",         "trace=open,openat,flock"};
    for (const std::string& injection : injections) argv.insert(argv.end(), {"-e", "inject=" + injection});
    argv.push_back(SC1RESIZE_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, "", {.cwd = dir.path()});
  }

  // The traced opens for writing: every one, or those whose line names name.
  std::vector<std::string> writingOpens(const std::string& name = "") const {
    std::vector<std::string> found;
    std::ifstream lines(logs.file("trace"));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("open") == std::string::npos || line.find(" = -1 ") != std::string::npos) continue;
      if (line.find("O_WRONLY") == std::string::npos && line.find("O_RDWR") == std::string::npos) continue;
      if (name.empty() || line.find(name) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  static std::string shown(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

  TempDir logs;
};

TEST_F(ClaimOpens, ADryRunOpensNothingForWriting) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  dir.write("OLD.sc1", sceneryimage::makeExampleScenery());
  size_t at = recordPosition(sceneryimage::makeExampleScenery(), 9, 1);
  std::string plan = "type\tnumber\toffset\tscale_code\n9\t1\t" + std::to_string(at) + "\t7\n";
  dir.write("PLAN.tsv", Bytes(plan.begin(), plan.end()));
  const std::vector<std::string> cases[] = {
      {"--dry-run", "--reduce", "4", "--in-place", "FIELD", "9:1"},
      {"--dry-run", "--enlarge", "16", "--range", "10", "--in-place=.orig", "FIELD", "9"},
      {"--dry-run", "--force", "--reduce", "4", "--output", "OLD", "FIELD", "9:1"},
      {"--dry-run", "--apply", "PLAN.tsv", "--format", "json", "--in-place", "FIELD"},
      {"--dry-run", "--reduce", "4", "--in-place", "--select", "9:1", "FIELD", "OLD"},
  };
  Bytes before = dir.read("FIELD.sc1");
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(joined(args));
    RunResult r = runTraced(args);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(writingOpens(), std::vector<std::string>()) << shown(writingOpens());
  }
  EXPECT_EQ(dir.read("FIELD.sc1"), before);
}

TEST_F(ClaimOpens, ARefusedEditOpensNothingForWriting) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  dir.write("OLD.sc1", sceneryimage::makeExampleScenery());
  const std::vector<std::string> cases[] = {
      {"--reduce", "4", "--in-place", "FIELD", "9:99"},
      {"--reduce", "4", "--in-place=.orig", "FIELD", "9:99"},
      {"--reduce", "4", "--output", "OLD", "FIELD", "9:1"},  // no --force
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(joined(args));
    RunResult r = runTraced(args);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(writingOpens(), std::vector<std::string>()) << shown(writingOpens());
  }
}

// Where flock is made of byte-range locks (NFS), an exclusive lock on a file
// open for reading alone is refused with EBADF: there the file is opened for
// writing, and the lock taken, as it is everywhere else.
TEST_F(ClaimOpens, AFileSystemThatLocksOnlyFilesOpenForWritingGetsOne) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  Bytes before = dir.read("FIELD.sc1");
  RunResult r = runTraced({"--reduce", "4", "--in-place", "FIELD", "9:1"}, {"flock:error=EBADF:when=1"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(dir.read("FIELD.sc1"), before);
  std::vector<std::string> opens = writingOpens("FIELD.sc1");
  // The claim's, opened anew through its own descriptor, and the edit's own file.
  EXPECT_EQ(writingOpens("/proc/self/fd/").size(), 1u) << shown(opens);
  std::ifstream lines(logs.file("trace"));
  int locked = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("flock(") || line.find(" flock(") != std::string::npos) {
      if (line.find("FIELD.sc1>") != std::string::npos && line.find(" = 0") != std::string::npos) ++locked;
    }
  }
  EXPECT_EQ(locked, 1) << "the input was not locked";
}

}  // namespace

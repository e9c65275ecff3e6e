// Standard output as the command line's product: closed at the start, full, or
// left by its reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/strace.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;
using sceneryimage::makeRecord;

std::string words(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

const char CLOSED[] = "sc1resize: standard output is closed; nothing was read or written\n";

// Buildings enough for every listing to fill hundreds of output buffers; each
// one at its own position, so that two such files differ in every object.
Bytes manyBuildings(int32_t shift) {
  std::vector<Bytes> buildings;
  for (int32_t i = 0; i < 20000; ++i) buildings.push_back(makeRecord(9, {.positionA = i * 7 + shift, .positionB = i}));
  return sceneryimage::makeScenery({{2, {makeRecord(2, {})}}, {9, buildings}});
}

class StandardOutput : public SceneryFolder {
 protected:
  void SetUp() override {
    SceneryFolder::SetUp();
    dir.write("BIG.sc1", manyBuildings(0));
    dir.write("MOVED.sc1", manyBuildings(1));
  }

  // Every file in the folder with its bytes.
  std::map<std::string, Bytes> files() const {
    std::map<std::string, Bytes> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      found[entry.path().filename().string()] = dir.read(entry.path().filename().string());
    }
    return found;
  }

  // Runs the program under strace with its standard output as options give it,
  // and counts its writes to descriptor 1: all of them, and those that failed.
  RunResult runCountingWrites(const std::vector<std::string>& args, int& writes, int& failed, RunOptions options = {}) {
    TempDir logs;
    std::string log = logs.file("trace");
    // A sanitizer build's leak check cannot run under a tracer.
    std::vector<std::string> argv = {
        findStrace(), "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", log, "-e", "trace=write", SC1RESIZE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    options.cwd = dir.path();
    RunResult r = run(argv, "", options);
    writes = failed = 0;
    std::ifstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("write(1,")) continue;
      ++writes;
      if (line.find(") = -1 ") != std::string::npos) ++failed;
    }
    return r;
  }
};

// Each form that writes to standard output, on a file that is there and on one
// that is not: the second would be told if the form read anything.
const std::vector<std::string> FORMS[] = {
    {"--list", "FIELD"},
    {"--list", "FIELD", "--format", "tsv"},
    {"--list", "NOFILE", "--format", "json"},
    {"--list", "NOFILE", "--format", "svg"},
    {"--compare", "FIELD", "NOFILE"},
    {"--compare", "FIELD", "FIELD", "--format", "json"},
    {"--reduce", "4", "FIELD", "9:1"},
    {"--reduce", "4", "--dry-run", "FIELD", "9:1"},
    {"--enlarge", "16", "--range", "10", "--in-place=.old", "FIELD", "9"},
    {"--reduce", "4", "NOFILE", "9:1"},
    {"--apply", "-", "FIELD"},
    {"--version"},
};

TEST_F(StandardOutput, ClosedAtTheStartEndsEveryFormBeforeAnythingIsReadOrWritten) {
  if (testingWindowsProgram()) {
    GTEST_SKIP() << "Wine puts files of its own on standard descriptors closed before it starts, which the program "
                    "cannot tell from real standard streams";
  }
  std::map<std::string, Bytes> before = files();
  for (const std::vector<std::string>& args : FORMS) {
    SCOPED_TRACE(words(args));
    RunResult r = runWithInput(args, "type\tnumber\tscale_code\n9\t1\t3\n", {.closed = {1}});
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.err, CLOSED);
    EXPECT_EQ(files(), before);
  }
  // A usage error is still one, and the dialogue still runs without standard output.
  RunResult r = runWith({"--list"}, {.closed = {1}});
  EXPECT_EQ(r.exitStatus, 2);
  r = runIn("FIELD\n9\n3\ny\nR\n4\n\n0\n\n", {.closed = {1}});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(dir.exists("FIELD_.sc1"));
}

// The listings and the comparison, each long enough to fill many buffers.
const std::vector<std::string> LISTINGS[] = {
    {"--list", "BIG"},
    {"--list", "BIG", "--format", "tsv"},
    {"--list", "BIG", "--format", "json"},
    {"--list", "BIG", "--format", "svg"},
    {"--compare", "BIG", "MOVED"},
    {"--compare", "BIG", "MOVED", "--format", "json"},
};

// Whether strace can count the program's writes; when not, why.
std::string cannotCountWrites() {
  if (testingWindowsProgram()) return "the writes of the Windows program are Wine's, not its own";
  return straceUnusable();
}

TEST_F(StandardOutput, AFullDeviceEndsAListingAtItsFirstFailedWrite) {
  if (std::string why = cannotCountWrites(); !why.empty()) GTEST_SKIP() << why;
  for (const std::vector<std::string>& args : LISTINGS) {
    SCOPED_TRACE(words(args));
    int writes = 0, failed = 0;
    RunResult r = runCountingWrites(args, writes, failed, {.outputTo = "/dev/full"});
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.err, "sc1resize: standard output: Write error: No space left on device\n");
    // The one that failed, and the closing of a document on the way out; a
    // listing that went on would try hundreds.
    EXPECT_GE(failed, 1);
    EXPECT_LE(writes, 3);
  }
}

TEST_F(StandardOutput, AReaderThatGoesAwayEndsAListingAtOnce) {
  if (std::string why = cannotCountWrites(); !why.empty()) GTEST_SKIP() << why;
  for (const std::vector<std::string>& args : LISTINGS) {
    SCOPED_TRACE(words(args));
    // The reader takes one line and leaves; with the signal ignored, the write
    // after that fails, and is the last that the listing tries.
    TempDir logs;
    std::vector<std::string> argv = {"bash",
                                     "-c",
                                     "trap '' PIPE; \"$@\" | head -1; echo \"status ${PIPESTATUS[0]}\"",
                                     "bash",
                                     findStrace(),
                                     "-qq",
                                     "-E",
                                     "ASAN_OPTIONS=detect_leaks=0",
                                     "-o",
                                     logs.file("trace"),
                                     "-e",
                                     "trace=write",
                                     SC1RESIZE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = run(argv, "", {.cwd = dir.path()});
    EXPECT_TRUE(r.out.ends_with("status 255\n")) << r.out;
    EXPECT_EQ(r.err, "sc1resize: standard output: Write error: Broken pipe\n");
    int failed = 0;
    std::ifstream lines(logs.file("trace"));
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("write(1,") && line.find(") = -1 EPIPE") != std::string::npos) ++failed;
    }
    EXPECT_GE(failed, 1);
    EXPECT_LE(failed, 2);

    // With the signal at its default, the signal ends the program, as it ends
    // any other that writes to a pipe no one reads.
    argv = {"bash", "-c", "\"$@\" | head -1 >/dev/null; echo \"status ${PIPESTATUS[0]}\"", "bash", SC1RESIZE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    r = run(argv, "", {.cwd = dir.path()});
    EXPECT_EQ(r.out, "status " + std::to_string(128 + SIGPIPE) + "\n");
    EXPECT_EQ(r.err, "");
  }
}

// An edit whose report standard output does not take is made all the same:
// the failure tells where its files are, and the run ends as failed.
struct LateCase {
  std::vector<std::string> args;
  std::vector<std::string> inPlace;  // the files told, in the order told
};

const LateCase LATE_CASES[] = {
    {{"--reduce", "4", "FIELD", "9:1"}, {"FIELD_.sc1"}},
    {{"--reduce", "4", "--output", "OUT", "FIELD", "9:1"}, {"OUT.sc1"}},
    {{"--force", "--reduce", "4", "--output", "OLD", "FIELD", "9:1"}, {"OLD.sc1"}},
    {{"--reduce", "4", "--in-place", "FIELD", "9:1"}, {"FIELD.sc1"}},
    {{"--enlarge", "16", "--range", "10", "--in-place=.orig", "FIELD", "9:1"}, {"FIELD.sc1.orig", "FIELD.sc1"}},
    {{"--reduce", "4", "--format", "json", "--in-place", "FIELD", "9:1"}, {"FIELD.sc1"}},
    {{"--apply", "PLAN.tsv", "--in-place", "FIELD"}, {"FIELD.sc1"}},
    {{"--quiet", "--apply", "-", "FIELD"}, {"FIELD_.sc1"}},
    // Nothing published: the failure is only that, and a reader that goes
    // away ends it by the signal, as it ends a listing.
    {{"--dry-run", "--reduce", "4", "--in-place", "FIELD", "9:1"}, {}},
};

class LateOutput : public StandardOutput {
 protected:
  void reset() {
    for (const char* name : {"FIELD_.sc1", "OUT.sc1", "FIELD.sc1.orig"}) dir.remove(name);
    dir.write("FIELD.sc1", sceneryimage::makeExampleScenery());
    dir.write("OLD.sc1", manyBuildings(2));
    dir.write("PLAN.tsv", Bytes(plan().begin(), plan().end()));
  }
  static const std::string& plan() {
    static const std::string text = "type\tnumber\toffset\tscale_code\n9\t1\t" +
                                    std::to_string(recordPosition(sceneryimage::makeExampleScenery(), 9, 1)) + "\t7\n";
    return text;
  }
  RunResult edit(const LateCase& c, RunOptions options, bool signalAtDefault = false) {
    reset();
    std::vector<std::string> argv = {SC1RESIZE_BINARY};
    // As a shell that leaves the signal as it found it starts the program.
    if (signalAtDefault) argv.insert(argv.begin(), {"env", "--default-signal=PIPE"});
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    options.cwd = dir.path();
    return run(argv, plan(), options);
  }
};

TEST_F(LateOutput, AnEditWhoseReportIsNotTakenTellsWhatIsInPlace) {
  for (const LateCase& c : LATE_CASES) {
    SCOPED_TRACE(words(c.args));
    RunResult done = edit(c, {});
    ASSERT_EQ(done.exitStatus, 0) << done.err;
    std::map<std::string, Bytes> edited = files();
    std::string told;
    for (const std::string& name : c.inPlace) told += "sc1resize: " + name + " is in place, whole\n";
    struct Output {
      const char* what;
      RunOptions options;
      bool signalAtDefault;
      const char* error;
    } outputs[] = {
        {"a full device", {.outputTo = "/dev/full"}, false, "No space left on device"},
        {"a reader gone, the signal ignored", {.readerGone = true}, false, "Broken pipe"},
        {"a reader gone, the signal at its default", {.readerGone = true}, true, "Broken pipe"},
    };
    for (const Output& o : outputs) {
      SCOPED_TRACE(o.what);
      // No such signal on Windows; a dry run ends by it.
      if (o.signalAtDefault && (testingWindowsProgram() || c.inPlace.empty())) continue;
      RunResult r = edit(c, o.options, o.signalAtDefault);
      EXPECT_EQ(r.signal, 0);
      EXPECT_EQ(r.exitStatus, 255);
      EXPECT_EQ(r.err, std::string("sc1resize: standard output: Write error: ") + o.error + "\n" + told);
      EXPECT_EQ(files(), edited);
    }
  }
}

}  // namespace

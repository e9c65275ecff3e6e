// What a run over many files promises, tried with the faults that would break
// it: an output the disk did not take is failed, not told written; a forced
// end leaves no worker in a returned frame; a thread that cannot start and a
// reader that goes away are told, not fatal; and each file's lines come in the
// order they happened.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/fixtures.h"
#include "support/strace.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;
namespace fs = std::filesystem;

// Buildings 1 and 3 changed by --reduce; building 2 a library object, skipped.
Bytes sceneryWithSkip(int n) {
  std::vector<Bytes> buildings;
  for (int i = 0; i < 3; ++i) {
    buildings.push_back(sceneryimage::makeRecord(9, {.positionA = 1000 * i + n, .libraryTag = i == 1}));
  }
  return sceneryimage::makeScenery({{2, {sceneryimage::makeRecord(2, {})}}, {9, buildings}});
}

size_t countOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ManyFilesPromises : public SceneryFolder {
 protected:
  const std::vector<std::string> names = {"ALPHA", "BRAVO", "CHARLIE", "DELTA"};
  void SetUp() override {
    for (size_t i = 0; i < names.size(); ++i) dir.write(names[i] + ".sc1", sceneryWithSkip(static_cast<int>(i)));
  }
  std::vector<std::string> withNames(std::vector<std::string> args) {
    args.insert(args.end(), names.begin(), names.end());
    return args;
  }
};

// A failed write of an output that another flush took the news of: here the
// output's own flush is made to fail, as it does when the kernel still holds
// the error for the descriptor that wrote the file. Exactly that file fails.
TEST_F(ManyFilesPromises, AnOutputWhoseOwnFlushFailsIsFailedAndTheOthersWritten) {
  if (testingWindowsProgram()) GTEST_SKIP() << "the outputs are flushed one by one there anyway";
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    std::vector<std::string> format;
  };
  const Case cases[] = {{"text", {}}, {"json", {"--format", "json"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir.file("out"));
    fs::create_directory(dir.file("out"));
    std::string failing = realPath(dir.file("out")) + "/BRAVO.sc1";
    std::vector<std::string> argv =
        quietStrace({"-f", "-o", "/dev/null", "-P", failing, "-e", "trace=fsync,fdatasync", "-e",
                     "inject=fsync:error=EIO", "-e", "inject=fdatasync:error=EIO", SC1RESIZE_BINARY});
    std::vector<std::string> args = {"--reduce", "4", "-s", "9", "--output-dir", "out", "--jobs", "2"};
    args.insert(args.end(), c.format.begin(), c.format.end());
    args.insert(args.end(), names.begin(), names.end());
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = run(argv, "", {.cwd = dir.path(), .timeoutSeconds = 60});
    EXPECT_EQ(r.exitStatus, 255) << r.out << r.err;
    EXPECT_NE(r.err.find("sc1resize: BRAVO.sc1: Write error: out/BRAVO.sc1 is in place, but the disk did not take it: "
                         "Input/output error"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(countOf(r.err, "did not take it"), 1u) << r.err;
    if (c.format.empty()) {
      EXPECT_EQ(r.out.find("BRAVO.sc1: out/BRAVO.sc1 written"), std::string::npos) << r.out;
      for (const char* other : {"ALPHA", "CHARLIE", "DELTA"}) {
        EXPECT_NE(r.out.find(std::string(other) + ".sc1: out/" + other + ".sc1 written"), std::string::npos) << r.out;
      }
      EXPECT_NE(r.out.find("4 files: 3 edited, 0 unchanged, 0 refused, 1 failed"), std::string::npos) << r.out;
    } else {
      nlohmann::json report = nlohmann::json::parse(r.out);
      ASSERT_EQ(report["files"].size(), 4u);
      for (size_t i = 0; i < 4; ++i) {
        const nlohmann::json& file = report["files"][i];
        SCOPED_TRACE(file.dump());
        bool bravo = i == 1;
        EXPECT_EQ(file["status"], bravo ? "failed" : "edited");
        EXPECT_EQ(file["written"], !bravo);
        EXPECT_EQ(file["changed"], 2);
        EXPECT_EQ(file["changes"].size(), 2u);
      }
      EXPECT_EQ(report["summary"]["failed"], 1);
      EXPECT_EQ(report["summary"]["edited"], 3);
    }
  }
}

// A break that runs out of time while a worker still reads a file: the run
// ends as the signal ends it, and the worker, which finishes its file while
// the last lines wait for a standard error that nobody reads yet, finds what
// it uses still there. The sanitizers' build tells a use of a returned frame.
TEST_F(ManyFilesPromises, AForcedEndLeavesNoWorkerInAReturnedFrame) {
  if (testingWindowsProgram()) GTEST_SKIP() << "a Windows break removes the files in progress at once";
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  std::vector<Bytes> buildings;
  for (int i = 0; i < 10000; ++i) buildings.push_back(sceneryimage::makeRecord(9, {.positionA = 5000 + i}));
  dir.write("BIG.sc1", sceneryimage::makeScenery({{2, {sceneryimage::makeRecord(2, {})}}, {9, buildings}}));
  // Enough files not done that their lines fill the pipe of standard error.
  std::vector<std::string> rest;
  for (int i = 0; i < 500; ++i) {
    std::string name = "F" + std::to_string(1000 + i) + std::string(150, 'x') + ".sc1";
    dir.write(name, sceneryWithSkip(i));
    rest.push_back(name);
  }
  std::string fifo = dir.file("errors");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string errors;
  std::thread drain([&] {
    // Read only once the worker has finished its file.
    std::this_thread::sleep_for(std::chrono::seconds(20));
    fcntl(reader, F_SETFL, O_RDONLY);
    char buffer[4096];
    for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;) errors.append(buffer, static_cast<size_t>(got));
    close(reader);
  });
  // Each read of BIG.sc1 takes two seconds: its listing takes several reads.
  std::string script =
      "ASAN_OPTIONS=detect_stack_use_after_return=1:detect_leaks=0 \"$0\" -f -qq -o /dev/null -P \"$BIG\" "
      "-e trace=read,pread64 -e inject=read:delay_enter=2000000 -e inject=pread64:delay_enter=2000000 \"$@\" "
      "2>errors & tracer=$!; "
      // The break once the worker reads BIG.sc1, which it opens after the run began watching for breaks.
      "for i in $(seq 600); do program=$(tr -d ' ' </proc/$tracer/task/$tracer/children 2>/dev/null); "
      "[ -n \"$program\" ] && ls -l /proc/$program/fd 2>/dev/null | grep -q BIG.sc1 && break; sleep 0.05; done; "
      "sleep 1; kill -TERM $program; wait $tracer; echo $?";
  std::vector<std::string> argv = {"bash",
                                   "-c",
                                   "BIG=" + realPath(dir.path()) + "/BIG.sc1; " + script,
                                   findStrace(),
                                   SC1RESIZE_BINARY,
                                   "--list",
                                   "-s",
                                   "9",
                                   "--within",
                                   "1,1,2,2",
                                   "--jobs",
                                   "1",
                                   "BIG.sc1"};
  argv.insert(argv.end(), rest.begin(), rest.end());
  RunResult r = run(argv, "", {.cwd = dir.path(), .timeoutSeconds = 120});
  drain.join();
  EXPECT_EQ(r.out, std::to_string(128 + SIGTERM) + "\n") << errors.substr(0, 3000);
  size_t sanitizer = errors.find("Sanitizer");
  EXPECT_EQ(sanitizer, std::string::npos) << errors.substr(sanitizer == std::string::npos ? 0 : sanitizer, 3000);
  EXPECT_NE(errors.find("broken off: "), std::string::npos) << errors.substr(0, 3000);
  EXPECT_NE(errors.find(rest.back() + ": not done"), std::string::npos)
      << errors.substr(errors.size() > 500 ? errors.size() - 500 : 0);
}

// Threads refused by the limit on a user's processes: the run goes on with
// those that started, or on the main thread alone, and says so once.
TEST_F(ManyFilesPromises, AJobThatCannotStartIsToldAndTheRunGoesOn) {
  if (testingWindowsProgram()) GTEST_SKIP() << "no process limit for the Windows program";
  if (geteuid() != 0) GTEST_SKIP() << "the limit must meet a user that runs nothing else, which needs root";
  if (std::system("command -v prlimit >/dev/null && command -v setpriv >/dev/null") != 0) {
    GTEST_SKIP() << "prlimit or setpriv is not installed";
  }
  // A user of its own, which runs nothing else while the test runs.
  constexpr unsigned USER = 64917;
  for (const char* limit : {"2", "1"}) {
    SCOPED_TRACE(limit);
    fs::remove_all(dir.file("out"));
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      ASSERT_EQ(lchown(entry.path().c_str(), USER, USER), 0);
    }
    ASSERT_EQ(chown(dir.path().c_str(), USER, USER), 0);
    // The sanitizers' leak check needs a thread of its own at the end.
    std::vector<std::string> argv = {"env",
                                     "ASAN_OPTIONS=detect_leaks=0",
                                     "prlimit",
                                     std::string("--nproc=") + limit,
                                     "setpriv",
                                     "--reuid=" + std::to_string(USER),
                                     "--regid=" + std::to_string(USER),
                                     "--clear-groups",
                                     SC1RESIZE_BINARY,
                                     "--reduce",
                                     "4",
                                     "-s",
                                     "9",
                                     "--quiet",
                                     "--jobs",
                                     "3",
                                     "--output-dir",
                                     "out"};
    argv.insert(argv.end(), names.begin(), names.end());
    RunResult r = run(argv, "", {.cwd = dir.path()});
    if (r.exitStatus == ORDINARY_USER_CANNOT_RUN) GTEST_SKIP() << ORDINARY_USER_CANNOT_RUN_WHY;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(countOf(r.err, "jobs could not be started"), 1u) << r.err;
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("4 files: 4 edited"), std::string::npos) << r.out;
    for (const std::string& name : names) EXPECT_TRUE(fs::exists(dir.file("out/" + name + ".sc1"))) << name;
  }
}

// A standard output that fails in the middle of an in-place run: the files in
// progress are finished, then the summary and what came of each file, done or
// not, go to standard error, and the status is 255, never a signal's.
TEST_F(ManyFilesPromises, AFailedStandardOutputTellsEachFileOnStandardError) {
  if (testingWindowsProgram()) GTEST_SKIP() << "no /dev/full or shell pipe for the Windows program";
  constexpr int COUNT = 30;
  std::vector<std::string> files;
  for (int i = 0; i < COUNT; ++i) {
    files.push_back("G" + std::to_string(i) + ".sc1");
    dir.write(files.back(), sceneryWithSkip(i));
  }
  struct Case {
    const char* name;
    bool readerGone;  // else /dev/full
  };
  const Case cases[] = {{"a reader gone", true}, {"a full device", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < COUNT; ++i) dir.write(files[i], sceneryWithSkip(i));
    std::vector<std::string> args = {"--reduce", "4", "-s", "9", "--in-place", "--jobs", "2"};
    args.insert(args.end(), files.begin(), files.end());
    RunResult r;
    if (c.readerGone) {
      // A pipe whose reader has gone before the program starts, SIGPIPE as a shell leaves it.
      std::vector<std::string> argv = {
          "bash", "-c", "mkfifo gone; exec 3<>gone 4>gone 3<&-; \"$0\" \"$@\" >&4 4>&-; echo $? >&2; rm gone",
          SC1RESIZE_BINARY};
      argv.insert(argv.end(), args.begin(), args.end());
      r = run(argv, "", {.cwd = dir.path()});
      EXPECT_TRUE(r.err.ends_with("\n255\n")) << r.err;
    } else {
      r = runWith(args, {.outputTo = "/dev/full"});
      EXPECT_EQ(r.exitStatus, 255) << r.err;
    }
    EXPECT_NE(r.err.find("sc1resize: standard output: Write error:"), std::string::npos) << r.err;
    size_t summary = r.err.find(" edited, 0 unchanged, 0 refused, 0 failed; ");
    EXPECT_NE(summary, std::string::npos) << r.err;
    for (int i = 0; i < COUNT; ++i) {
      SCOPED_TRACE(files[i]);
      bool edited = r.err.find("sc1resize: " + files[i] + ": edited\n") != std::string::npos;
      bool notDone = r.err.find("sc1resize: " + files[i] + ": not done\n") != std::string::npos;
      EXPECT_NE(edited, notDone) << r.err;
      EXPECT_EQ(dir.read(files[i]) != sceneryWithSkip(i), edited);
    }
  }
}

// Reports far larger than what waits in memory: each file's part of the run's
// report is what its single edit tells, byte for byte in the text and member
// for member in the JSON, and the run's memory does not grow with them.
TEST_F(ManyFilesPromises, AReportOfAnySizeIsTheSingleEditsAndCostsNoMemory) {
  if (testingWindowsProgram()) GTEST_SKIP() << "reports of 100,000 lines take minutes under Wine";
  constexpr int COUNT = 100000;
  std::vector<Bytes> buildings;
  for (int i = 0; i < COUNT; ++i) {
    buildings.push_back(sceneryimage::makeRecord(9, {.positionA = 7 + i, .libraryTag = i % 1000 == 999}));
  }
  Bytes image = sceneryimage::makeScenery({{2, {sceneryimage::makeRecord(2, {})}}, {9, buildings}});
  const std::vector<std::string> big = {"BIG1", "BIG2"};
  for (const std::string& name : big) dir.write(name + ".sc1", image);
  fs::create_directory(dir.file("out"));
  auto clean = [&] {
    for (const std::string& name : big) fs::remove(dir.file("out/" + name + ".sc1"));
  };
  for (const char* format : {"text", "json"}) {
    SCOPED_TRACE(format);
    clean();
    std::vector<RunResult> single;
    for (const std::string& name : big) {
      single.push_back(runWith({"--reduce", "4", "--format", format, "--output", "out/" + name + ".sc1", name, "9"}));
      ASSERT_EQ(single.back().exitStatus, 0) << single.back().err;
    }
    clean();
    const std::vector<std::string> args = {"--reduce", "4", "-s",           "9",   "--format", format,
                                           "--jobs",   "2", "--output-dir", "out", "BIG1",     "BIG2"};
    RunResult many = runWith(args);
    ASSERT_EQ(many.exitStatus, 0) << many.err;
    if (std::string(format) == "json") {
      nlohmann::json report = nlohmann::json::parse(many.out);
      ASSERT_EQ(report["files"].size(), 2u);
      for (size_t i = 0; i < big.size(); ++i) {
        const nlohmann::json& entry = report["files"][i];
        nlohmann::json alone = nlohmann::json::parse(single[i].out);
        EXPECT_EQ(entry["input"], big[i] + ".sc1");
        EXPECT_EQ(entry["status"], "edited");
        for (auto& [key, value] : alone.items()) EXPECT_EQ(entry[key], value) << key;
        EXPECT_EQ(entry["messages"].size(), COUNT / 1000u);
      }
    } else {
      std::string out;
      std::string err;
      for (size_t i = 0; i < big.size(); ++i) {
        std::string lead = big[i] + ".sc1: ";
        for (size_t at = 0; at < single[i].out.size();) {
          size_t end = single[i].out.find('\n', at) + 1;
          out += lead + single[i].out.substr(at, end - at);
          at = end;
        }
        const std::string name = "sc1resize: ";
        for (size_t at = 0; at < single[i].err.size();) {
          size_t end = single[i].err.find('\n', at) + 1;
          err += name + lead + single[i].err.substr(at + name.size(), end - at - name.size());
          at = end;
        }
      }
      EXPECT_TRUE(many.out.starts_with(out)) << many.out.substr(0, 300);
      EXPECT_EQ(many.out.size(), out.size() + std::string("2 files: 2 edited, 0 unchanged, 0 refused, 0 failed; "
                                                          "199800 objects changed, 200 skipped\n")
                                                  .size());
      EXPECT_EQ(many.err, err);
    }
#if !defined(__SANITIZE_ADDRESS__)
    if (!std::string(SC1RESIZE_MEASURE_RUN).empty()) {
      clean();
      long kib = peakKib(dir.path(), args);
      EXPECT_GT(kib, 0);
      EXPECT_LT(kib, 16 * 1024);
    }
#endif
  }
}

// What each file tells past a few KiB waits on the disk, in a temporary file
// that the files of one job share, each its own part of it: every file's lines
// come out whole and its own, in the order of the names, as its single edit
// tells them, whether one job makes them all or several each make some.
TEST_F(ManyFilesPromises, ReportsThatWaitOnTheDiskStayEachFilesOwn) {
  std::vector<std::string> files;
  for (int f = 0; f < 9; ++f) {
    std::vector<Bytes> buildings;
    // Of a different length each, so that a part read from another's place shows.
    for (int i = 0; i < 150 + 37 * f; ++i) buildings.push_back(sceneryimage::makeRecord(9, {.positionA = 100 * f + i}));
    files.push_back("TOWN" + std::to_string(f));
    dir.write(files.back() + ".sc1",
              sceneryimage::makeScenery({{2, {sceneryimage::makeRecord(2, {})}}, {9, buildings}}));
  }
  fs::create_directory(dir.file("out"));
  auto clean = [&] {
    for (const std::string& name : files) fs::remove(dir.file("out/" + name + ".sc1"));
  };
  for (const char* format : {"text", "json"}) {
    std::vector<RunResult> single;
    clean();
    for (const std::string& name : files) {
      single.push_back(runWith({"--reduce", "4", "--format", format, "--output", "out/" + name + ".sc1", name, "9"}));
      ASSERT_EQ(single.back().exitStatus, 0) << single.back().err;
      ASSERT_GT(single.back().out.size(), 4096u);  // past what waits in memory
    }
    for (const char* jobs : {"1", "3"}) {
      SCOPED_TRACE(std::string(format) + ", --jobs " + jobs);
      clean();
      std::vector<std::string> args = {"--reduce", "4",  "-s",           "9",  "--format", format,
                                       "--jobs",   jobs, "--output-dir", "out"};
      args.insert(args.end(), files.begin(), files.end());
      RunResult many = runWith(args);
      ASSERT_EQ(many.exitStatus, 0) << many.err;
      EXPECT_EQ(many.err, "");
      if (std::string(format) == "json") {
        nlohmann::json report = nlohmann::json::parse(many.out);
        ASSERT_EQ(report["files"].size(), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
          nlohmann::json alone = nlohmann::json::parse(single[i].out);
          for (auto& [key, value] : alone.items()) EXPECT_EQ(report["files"][i][key], value) << files[i] << " " << key;
        }
        continue;
      }
      std::string out;
      size_t changed = 0;
      for (size_t i = 0; i < files.size(); ++i) {
        for (size_t at = 0; at < single[i].out.size();) {
          size_t end = single[i].out.find('\n', at) + 1;
          out += files[i] + ".sc1: " + single[i].out.substr(at, end - at);
          at = end;
        }
        changed += 150 + 37 * i;
      }
      out += "9 files: 9 edited, 0 unchanged, 0 refused, 0 failed; " + std::to_string(changed) +
             " objects changed, 0 skipped\n";
      EXPECT_EQ(many.out, out);
    }
  }
}

// Each file's lines in the order they happened: its skips before its result
// line; the folder made told once, before the lines of the first file written
// into it; and the run's JSON document opening as a single edit's does.
TEST_F(ManyFilesPromises, EachFilesLinesAreToldInTheOrderTheyHappened) {
  // The first file holds nothing to change, so that the folder is first
  // written into by another.
  dir.write("ALPHA.sc1", sceneryimage::makeScenery({{2, {sceneryimage::makeRecord(2, {})}}}));
  RunResult r = runWith(withNames({"--reduce", "4", "-s", "9", "--quiet", "--output-dir", "out", "--jobs", "3"}),
                        {.mergeStreams = true});
  EXPECT_EQ(r.exitStatus, 0) << r.out;
  EXPECT_EQ(countOf(r.out, "made the folder out"), 1u) << r.out;
  size_t made = r.out.find("made the folder out");
  EXPECT_LT(r.out.find("ALPHA.sc1"), made) << r.out;
  EXPECT_LT(made, r.out.find("BRAVO.sc1")) << r.out;
  for (const char* name : {"BRAVO", "CHARLIE", "DELTA"}) {
    SCOPED_TRACE(name);
    std::string file = std::string(name) + ".sc1";
    size_t skip = r.out.find("sc1resize: " + file + ": 9:2 Building skipped: ");
    size_t written = r.out.find(file + ": out/" + file + " written: 2 objects changed, 1 skipped\n");
    ASSERT_NE(skip, std::string::npos) << r.out;
    ASSERT_NE(written, std::string::npos) << r.out;
    EXPECT_LT(skip, written) << r.out;
  }

  for (const char* form : {"--reduce", "--list"}) {
    SCOPED_TRACE(form);
    std::vector<std::string> args = {form};
    if (std::string(form) == "--reduce") args.insert(args.end(), {"4", "--dry-run"});
    args.insert(args.end(), {"-s", "9", "--format", "json"});
    RunResult many = runWith(withNames(args));
    EXPECT_TRUE(many.out.starts_with("{\"files\":[\n{\"")) << many.out;
    EXPECT_TRUE(nlohmann::json::accept(many.out)) << many.out;
  }
}

// count copies of scenery named F00000.sc1 on, in name order; their names.
std::vector<std::string> writeCopies(TempDir& dir, const Bytes& scenery, size_t count) {
  std::vector<std::string> given;
  for (size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%05zu.sc1", i);
    given.push_back(name);
    dir.write(name, scenery);
  }
  return given;
}

// The peak, in KiB, of a run that reduces the buildings of the first files
// of given into out/ with this many jobs.
[[maybe_unused]] long peakOfReducing(const TempDir& dir, const std::vector<std::string>& given, size_t files,
                                     long jobs) {
  std::vector<std::string> args = {"--reduce", "4", "-s", "9", "--output-dir", "out", "--jobs", std::to_string(jobs)};
  args.insert(args.end(), given.begin(), given.begin() + static_cast<std::ptrdiff_t>(files));
  fs::remove_all(fs::path(dir.path()) / "out");
  return peakKib(dir.path(), args);
}

// A run holds little more a file than its names: the peak of 20,000 small
// files against 2,000's, about 220 bytes a file. A whole request held for
// every file, or the names copied for each, costs over a kilobyte a file; the
// check of the names holding maps of them, over 400 bytes; the arguments and
// the OBJECT words kept through the run beside its names, about 290.
TEST_F(ManyFilesPromises, EachFileCostsARunLittleMoreThanItsNames) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory hides the program's";
#else
  if (std::string(SC1RESIZE_MEASURE_RUN).empty()) GTEST_SKIP() << "no measure_run built";
  const size_t FEW = 2000, MANY = 20000;
  std::vector<std::string> given = writeCopies(dir, sceneryWithSkip(1), MANY);
  long few = peakOfReducing(dir, given, FEW, 1);
  long many = peakOfReducing(dir, given, MANY, 1);
  ASSERT_GT(few, 0);
  ASSERT_GT(many, 0);
  EXPECT_LT((many - few) * 1024 / static_cast<long>(MANY - FEW), 256) << few << " KiB, then " << many << " KiB";
#endif
}

// 200 files of 100 KiB, 3,200 buildings each; their names.
std::vector<std::string> writeLargeFiles(TempDir& dir) {
  const size_t FILES = 200, BUILDINGS = 3200;
  std::vector<Bytes> buildings;
  for (size_t i = 0; i < BUILDINGS; ++i) {
    buildings.push_back(sceneryimage::makeRecord(9, {.positionA = static_cast<int32_t>(i)}));
  }
  return writeCopies(dir, sceneryimage::makeScenery({{2, {sceneryimage::makeRecord(2, {})}}, {9, buildings}}), FILES);
}

// A worker keeps the large buffers of a file's work (the copy's, the walk's
// window, the list of changes) for its next file: the peak of 200 files of
// 100 KiB at eight jobs is a few MiB over one file's. Each file making and
// freeing its own leaves the allocator keeping them, 3 to 4 MiB a job.
TEST_F(ManyFilesPromises, EachJobCostsARunLittleMoreThanOneFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory hides the program's";
#else
  if (std::string(SC1RESIZE_MEASURE_RUN).empty()) GTEST_SKIP() << "no measure_run built";
  const long JOBS = 8;
  std::vector<std::string> given = writeLargeFiles(dir);
  auto peakOf = [&](size_t files) { return peakOfReducing(dir, given, files, JOBS); };
  long one = peakOf(1);
  long all = peakOf(given.size());
  ASSERT_GT(one, 0);
  ASSERT_GT(all, 0);
  EXPECT_LT(all - one, JOBS * 1024) << one << " KiB, then " << all << " KiB";
#endif
}

// What a file's work frees is kept for the next, not given back to the
// system after each file: that takes a call that stops every thread of the
// run, about one a file where the allocator keeps no more than 128 KiB free.
TEST_F(ManyFilesPromises, AWorkersFreedMemoryIsNotGivenBackFileByFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator is not the one the program is built with";
#endif
  if (testingWindowsProgram()) GTEST_SKIP() << "the system's heap there keeps it anyway";
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  std::vector<std::string> given = writeLargeFiles(dir);
  std::string trace = dir.file("trace.txt");
  std::vector<std::string> argv = quietStrace({"-f", "-o", trace, "-e", "trace=madvise", SC1RESIZE_BINARY});
  std::vector<std::string> args = {"--reduce", "4", "-s", "9", "--output-dir", "out", "--jobs", "8"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), given.begin(), given.end());
  RunResult r = run(argv, "", {.cwd = dir.path(), .timeoutSeconds = 60});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  Bytes bytes = dir.read("trace.txt");
  std::string calls(bytes.begin(), bytes.end());
  EXPECT_LT(countOf(calls, "MADV_DONTNEED"), given.size() / 4) << calls;
}

}  // namespace

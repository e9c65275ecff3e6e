// One edit or listing over many scenery files: the files each as a single
// edit makes them, the names that clash refused before anything is written,
// a file that fails among others that are written, the summary's statuses,
// the listings' file column, and breaks and progress while the files go.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/fixtures.h"
#include "support/strace.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;
namespace fs = std::filesystem;

// The place of a name in this list sets its file's content: SetUp writes sceneryNumber(i) for name
// i, so ALPHA1 holds one building, BRAVO1 two and CHARLIE1 three. Tests below lean on those
// counts, on this order and on there being three names, as in "6 objects changed" (1 + 2 + 3) or
// the refusal of 9:2 in ALPHA1 alone.
const std::vector<std::string> NAMES = {"ALPHA1", "BRAVO1", "CHARLIE1"};

// The example with one more building, so that each file's bytes are its own.
Bytes sceneryNumber(int n) {
  std::vector<Bytes> buildings;
  // The loop includes n, so sceneryNumber(0) still has one building. The positions 0, 1000, 2000
  // and so on make the records of one file differ from each other, while the kind stays 40 for the
  // tests that select by kind.
  for (int i = 0; i <= n; ++i) {
    buildings.push_back(sceneryimage::makeRecord(9, {.positionA = 1000 * i, .buildingKind = static_cast<int8_t>(40)}));
  }
  // The lone type 2 record is there as a section that "-s 9" must leave alone; it is not among the
  // objects the summaries count as changed.
  return sceneryimage::makeScenery({{2, {sceneryimage::makeRecord(2, {})}}, {9, buildings}});
}

// Every file under folder, with its bytes, by its path from there.
std::map<std::string, Bytes> contents(const std::string& folder) {
  // Sorted by path, two of these maps compare equal just when both folders hold the same file
  // names with the same bytes, so one comparison finds missing, extra and altered files alike.
  // Folders leave no entry, which is why an unwanted empty folder needs a check of its own.
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      // fs::relative resolves symbolic links, so a link inside the folder is entered under its
      // target's path and adds no entry of its own. The generic form has forward slashes on every
      // platform, which keeps the keys the same there.
      files[fs::relative(entry.path(), folder).generic_string()] = sceneryimage::readFile(entry.path().string());
    }
  }
  return files;
}

// A folder with one small scenery file per entry of NAMES, and a helper that puts file names
// behind a list of options. A derived fixture that overrides SetUp without calling this one starts
// without the three files.
class ManyFiles : public SceneryFolder {
 protected:
  void SetUp() override {
    for (size_t i = 0; i < NAMES.size(); ++i) dir.write(NAMES[i] + ".sc1", sceneryNumber(static_cast<int>(i)));
  }

  std::vector<std::string> withNames(std::vector<std::string> args, const std::vector<std::string>& names = NAMES) {
    // The names go last, after all options, as args is taken by value and the caller's list stays
    // as it was. A test passes its own names when they are not the three of the fixture.
    args.insert(args.end(), names.begin(), names.end());
    return args;
  }
};

// Makes the same edit twice, once with a run per file and once with one run over all files, each
// in a fresh folder, and compares the two folders whole. The single runs are the standard: nothing
// here states what an edited file holds, just that both ways agree.
TEST_F(ManyFiles, EachFileIsWhatItsSingleEditMakes) {
  struct Case {
    const char* name;
    // Options put into both command lines alike. With none, the program picks each output's name
    // itself.
    std::vector<std::string> destination;
  };
  const Case cases[] = {
      {"into a folder", {"--output-dir", "out"}},
      {"in place, the originals kept", {"--in-place=.orig"}},
      {"to each one's own name", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir single;
    for (size_t i = 0; i < NAMES.size(); ++i) {
      single.write(NAMES[i] + ".sc1", sceneryNumber(static_cast<int>(i)));
      std::vector<std::string> argv = {SC1RESIZE_BINARY, "--enlarge", "4", "--range", "10", "--kind", "40"};
      argv.insert(argv.end(), c.destination.begin(), c.destination.end());
      // A run over one file takes the objects as an argument after the NAME; the run over many has
      // to give them with -s, since there every plain argument is a NAME.
      argv.insert(argv.end(), {NAMES[i], "9"});
      ASSERT_EQ(run(argv, "", {.cwd = single.path()}).exitStatus, 0);
    }
    TempDir many;
    for (size_t i = 0; i < NAMES.size(); ++i) many.write(NAMES[i] + ".sc1", sceneryNumber(static_cast<int>(i)));
    // Two jobs let files be worked on at the same time, so the check below on the order of the
    // lines also shows that output follows the order of the names and not the order in which files
    // happen to finish.
    std::vector<std::string> argv = {SC1RESIZE_BINARY, "--enlarge", "4", "--range", "10", "--kind", "40", "-s", "9",
                                     "--jobs",         "2"};
    argv.insert(argv.end(), c.destination.begin(), c.destination.end());
    argv.insert(argv.end(), NAMES.begin(), NAMES.end());
    RunResult r = run(argv, "", {.cwd = many.path()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // This covers the inputs as well as the outputs: kept originals must be there with their old
    // bytes, and no working file may be left over.
    EXPECT_EQ(contents(many.path()), contents(single.path()));
    // Each file's lines name it, in the order of the names, and one summary ends them.
    size_t alpha = r.out.find("ALPHA1.sc1: 9:1 Building");
    // Number 3 exists in the last file alone, as CHARLIE1 has three buildings. Finding it after
    // the first file's line shows the order.
    size_t charlie = r.out.find("CHARLIE1.sc1: 9:3 Building");
    EXPECT_NE(alpha, std::string::npos) << r.out;
    EXPECT_LT(alpha, charlie) << r.out;
    EXPECT_TRUE(r.out.ends_with("3 files: 3 edited, 0 unchanged, 0 refused, 0 failed; 6 objects changed, 0 skipped\n"))
        << r.out;
  }
}

TEST_F(ManyFiles, NamesThatClashAreRefusedBeforeAnythingIsWritten) {
  fs::create_directories(dir.file("other"));
  dir.write("other/ALPHA1.sc1", sceneryNumber(5));
  fs::create_symlink("BRAVO1.sc1", dir.file("LINKED.sc1"));
  fs::create_hard_link(dir.file("CHARLIE1.sc1"), dir.file("SECOND.sc1"));
  dir.write("RUNWAY01.sc1", sceneryNumber(1));
  dir.write("RUNWAY02.sc1", sceneryNumber(2));
  dir.write("ALPHA1_.sc1", sceneryNumber(3));
  struct Case {
    std::vector<std::string> args;
    std::string told;
  };
  const Case cases[] = {
      {{"RUNWAY01", "RUNWAY02"}, "'RUNWAY01.sc1' and 'RUNWAY02.sc1' would both be written to 'RUNWAY0_.sc1'"},
      {{"--output-dir", "out", "ALPHA1", "other/ALPHA1"},
       "'ALPHA1.sc1' and 'other/ALPHA1.sc1' would both be written to 'out/ALPHA1.sc1'"},
      {{"--output-dir", "out", "ALPHA1", "./ALPHA1.sc1"}, "'ALPHA1.sc1' and './ALPHA1.sc1' name the same file"},
      {{"--in-place", "BRAVO1", "LINKED"}, "'BRAVO1.sc1' and 'LINKED.sc1' name the same file"},
      {{"--output-dir", "out", "CHARLIE1", "SECOND"}, "'CHARLIE1.sc1' and 'SECOND.sc1' name the same file"},
      {{"ALPHA1", "ALPHA1_"}, "the output of 'ALPHA1.sc1' would be 'ALPHA1_.sc1', which is the input 'ALPHA1_.sc1'"},
      {{"--output", "ONE", "ALPHA1", "BRAVO1"}, "--output names the file of one NAME"},
      // Of several clashes, the first in the order of the names, whatever their kind.
      {{"--output-dir", "out", "CHARLIE1", "BRAVO1", "LINKED", "ALPHA1", "./ALPHA1.sc1"},
       "'BRAVO1.sc1' and 'LINKED.sc1' name the same file"},
      {{"--output-dir", "out", "ALPHA1", "./ALPHA1.sc1", "BRAVO1", "LINKED"},
       "'ALPHA1.sc1' and './ALPHA1.sc1' name the same file"},
      {{"--in-place", "SECOND", "BRAVO1", "LINKED", "CHARLIE1"}, "'BRAVO1.sc1' and 'LINKED.sc1' name the same file"},
      // The inputs are all looked at before the outputs.
      {{"--output-dir", "out", "other/ALPHA1", "ALPHA1", "CHARLIE1", "BRAVO1", "LINKED"},
       "'BRAVO1.sc1' and 'LINKED.sc1' name the same file"},
      {{"--output-dir", "out", "CHARLIE1", "other/ALPHA1", "BRAVO1", "ALPHA1"},
       "'other/ALPHA1.sc1' and 'ALPHA1.sc1' would both be written to 'out/ALPHA1.sc1'"},
  };
  std::map<std::string, Bytes> before = contents(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    RunResult r = runWith(withNames({"--reduce", "4", "-s", "9"}, c.args));
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(contents(dir.path()), before);
    EXPECT_FALSE(dir.exists("out"));
  }
}

// Puts two bad names between two good ones. BRAVO1 comes after both failures, so its output shows
// that the run goes on past them, and the exit status still tells of the failure.
TEST_F(ManyFiles, AFailedFileLeavesTheOthersWrittenAndEndsWith255) {
  Bytes whole = sceneryNumber(0);
  // Six bytes of a valid file: it opens, but reading it cannot succeed. That is a different
  // failure from the missing name, which does not open at all.
  dir.write("SHORT.sc1", Bytes(whole.begin(), whole.begin() + 6));
  RunResult r = runWith({"--reduce", "4", "-s", "9", "--output-dir", "out", "ALPHA1", "MISSING", "SHORT", "BRAVO1"});
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_NE(r.err.find("sc1resize: MISSING.sc1: No such file or directory"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("sc1resize: SHORT.sc1: "), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("4 files: 2 edited, 0 unchanged, 0 refused, 2 failed"), std::string::npos) << r.out;
  // Two files and no more, counting hidden ones, so the failed names left neither an output nor a
  // part of one.
  EXPECT_EQ(contents(dir.file("out")).size(), 2u);
  EXPECT_TRUE(dir.exists("out/ALPHA1.sc1"));
  EXPECT_TRUE(dir.exists("out/BRAVO1.sc1"));
}

// One output cannot be made because its folder takes no new file, though its input can be read.
// The files before and after it, in another folder, must still be written.
TEST_F(ManyFiles, AFolderThatTakesNoFileFailsThatFileAlone) {
  if (testingWindowsProgram()) GTEST_SKIP() << "folder permissions are POSIX ones";
  fs::create_directories(dir.file("locked"));
  dir.write("locked/DELTA1.sc1", sceneryNumber(1));
  // Read and search permission stay, write permission goes, so DELTA1 can be opened but nothing
  // can be created beside it. The input has to be written before this line.
  chmod(dir.file("locked").c_str(), 0555);
  // Permission bits do not hold back root, so a test run as root would see the write succeed. The
  // folder therefore goes to an ordinary user, and the program runs as that user.
  handToOrdinaryUser(dir.path());
  RunResult r = runWith({"--reduce", "4", "-s", "9", "ALPHA1", "locked/DELTA1", "BRAVO1"}, {.asOrdinaryUser = true});
  if (r.exitStatus == ORDINARY_USER_CANNOT_RUN) GTEST_SKIP() << ORDINARY_USER_CANNOT_RUN_WHY;
  // Write permission comes back before the checks, so that the folder can be emptied when the test
  // is over, whatever the checks find.
  chmod(dir.file("locked").c_str(), 0755);
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_NE(r.err.find("sc1resize: locked/DELTA1.sc1: Cannot create a file beside locked/DELTA1_.sc1"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(dir.exists("ALPHA1_.sc1"));
  EXPECT_TRUE(dir.exists("BRAVO1_.sc1"));
  // Just DELTA1.sc1 itself is left in the folder, without its output or a hidden working file.
  EXPECT_EQ(contents(dir.file("locked")).size(), 1u);
}

// Ties the exit status to the mix of outcomes: 0 when no file is refused, though none is edited, 3
// when some are refused and others edited, 1 when all are refused. A number a section lacks is a
// refusal; a kind that fits nothing, or a type the file lacks, leaves a file unchanged.
TEST_F(ManyFiles, TheStatusTellsRefusedAndUnchangedFiles) {
  struct Case {
    std::vector<std::string> selection;
    int status;
    std::string summary;
  };
  // ALPHA1 holds one building, BRAVO1 two, CHARLIE1 three; all are trees.
  const Case cases[] = {
      {{"-s", "9:2"}, 3, "3 files: 2 edited, 0 unchanged, 1 refused, 0 failed"},
      {{"-s", "9:4"}, 1, "3 files: 0 edited, 0 unchanged, 3 refused, 0 failed"},
      {{"-s", "9", "--kind", "2"}, 0, "3 files: 0 edited, 3 unchanged, 0 refused, 0 failed"},
      {{"-s", "3"}, 0, "3 files: 0 edited, 3 unchanged, 0 refused, 0 failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    // A fresh folder for each case, so that an output folder seen at the end of a case was made by
    // that case.
    TempDir run;
    std::vector<std::string> args = {"--reduce", "4", "--output-dir", run.file("out")};
    args.insert(args.end(), c.selection.begin(), c.selection.end());
    RunResult r = runWith(withNames(args));
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
    // With every file refused there is nothing to write, and the output folder must not be made
    // either.
    if (c.status == 1) {
      EXPECT_FALSE(fs::exists(run.file("out")));
    }
  }
  // The summary gives just the count of refusals; the reason, with the file's name in front, goes
  // to standard error, in a dry run too.
  RunResult refused = runWith(withNames({"--reduce", "4", "--dry-run", "-s", "9:2"}));
  EXPECT_NE(refused.err.find("sc1resize: ALPHA1.sc1: 9:2: there is no object 2 of type Building"), std::string::npos)
      << refused.err;
}

// Object 9:2 is missing in ALPHA1 and there in the other two, so the report has one refused entry
// and two edited ones with one change each, which gives the summary's total of 2. Entries stand in
// the order of the names, so a refused file keeps its place.
TEST_F(ManyFiles, AnEditsJsonIsOneDocumentWithAnEntryPerFile) {
  RunResult r = runWith(withNames({"--reduce", "4", "-s", "9:2", "--format", "json", "--dry-run"}));
  EXPECT_EQ(r.exitStatus, 3);
  // The parser throws on text before or after the document, so this also shows that standard
  // output holds the JSON alone.
  nlohmann::json report = nlohmann::json::parse(r.out);
  ASSERT_EQ(report["files"].size(), 3u);
  EXPECT_EQ(report["files"][0]["input"], "ALPHA1.sc1");
  EXPECT_EQ(report["files"][0]["status"], "refused");
  EXPECT_EQ(report["files"][1]["status"], "edited");
  EXPECT_EQ(report["files"][1]["changed"], 1);
  EXPECT_EQ(report["files"][2]["changes"][0]["number"], 2);
  EXPECT_EQ(report["summary"]["refused"], 1);
  EXPECT_EQ(report["summary"]["changed"], 2);
}

// Goes through the listing formats with several files: a file column in TSV, a prefix in text, an
// entry per file in JSON, and for the SVG map a refusal with status 2.
TEST_F(ManyFiles, AListingNamesTheFileOfEveryLine) {
  RunResult tsv = runWith(withNames({"--list", "-s", "9:1", "--format", "tsv"}));
  EXPECT_EQ(tsv.exitStatus, 0);
  std::vector<std::string> lines;
  // Splits on newlines. It counts on the last line ending in one as well, which takes the position
  // to the end of the output and stops the loop.
  for (size_t at = 0; at < tsv.out.size();) {
    size_t end = tsv.out.find('\n', at);
    lines.push_back(tsv.out.substr(at, end - at));
    at = end + 1;
  }
  // One heading, not one per file, and then a row for object 9:1 of each of the three files.
  ASSERT_EQ(lines.size(), 4u) << tsv.out;
  EXPECT_TRUE(lines[0].starts_with("file\ttype\t"));
  EXPECT_TRUE(lines[1].starts_with("ALPHA1.sc1\t9\tBuilding\t1\t"));
  EXPECT_TRUE(lines[3].starts_with("CHARLIE1.sc1\t9\tBuilding\t1\t"));

  // Here the names stand before -s, so options may follow names. ALPHA1 has a single building, so
  // 9:2 is refused there and listed for BRAVO1, which gives status 3 as it does for an edit.
  RunResult text = runWith({"--list", "ALPHA1", "BRAVO1", "-s", "9:2"});
  EXPECT_EQ(text.exitStatus, 3);
  EXPECT_NE(text.out.find("BRAVO1.sc1:   object 2: "), std::string::npos) << text.out;
  EXPECT_NE(text.err.find("sc1resize: ALPHA1.sc1: 9:2: there is no object 2"), std::string::npos) << text.err;

  // The missing file keeps its entry in the middle, marked as failed, and the document stays whole
  // around it; the file after it is listed in full.
  RunResult json = runWith(withNames({"--list", "-s", "9", "--format", "json"}, {"BRAVO1", "MISSING", "CHARLIE1"}));
  EXPECT_EQ(json.exitStatus, 255);
  nlohmann::json listing = nlohmann::json::parse(json.out);
  ASSERT_EQ(listing["files"].size(), 3u);
  EXPECT_EQ(listing["files"][0]["file"], "BRAVO1.sc1");
  EXPECT_EQ(listing["files"][0]["objects"].size(), 2u);
  EXPECT_EQ(listing["files"][1]["status"], "failed");
  EXPECT_EQ(listing["files"][2]["objects"].size(), 3u);

  RunResult map = runWith(withNames({"--list", "-s", "9", "--format", "svg"}));
  EXPECT_EQ(map.exitStatus, 2);
}

// The arguments reach the program without a shell to expand them. On POSIX the pattern is thus a
// plain name, gets its suffix and is not found; the Windows program expands it itself.
TEST_F(ManyFiles, PatternsAreTheShellsOrOnWindowsTheProgramsOwn) {
  RunResult r = runWith({"--list", "-s", "9:1", "--format", "tsv", "*1", "B*.sc1"});
  if (testingWindowsProgram()) {
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("\nALPHA1.sc1\t9\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nCHARLIE1.sc1\t9\t"), std::string::npos) << r.out;
    // The heading, three rows for "*1" and one more for "B*.sc1" make 5 lines. BRAVO1 fits both
    // patterns and is listed twice: a listing does not refuse the same file given twice, as an
    // edit does.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;
  } else {
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_NE(r.err.find("sc1resize: *1.sc1: No such file or directory"), std::string::npos) << r.err;
  }
}

TEST_F(ManyFiles, APlanRowForAnotherFileIsRefused) {
  RunResult listed = runWith({"--list", "-s", "9:1", "--format", "tsv", "BRAVO1", "ALPHA1"});
  ASSERT_EQ(listed.exitStatus, 0);
  dir.write("plan.tsv", Bytes(listed.out.begin(), listed.out.end()));
  RunResult refused = runWith({"--apply", "plan.tsv", "--output-dir", "out", "ALPHA1"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.err, "sc1resize: plan line 2: the row is for 'BRAVO1.sc1', another file than the one edited\n");
  EXPECT_FALSE(dir.exists("out"));

  // Its own rows alone, one value changed, are its plan.
  std::string own = listed.out.substr(0, listed.out.find('\n') + 1);
  // ALPHA1 was listed last, so everything from its name to the end is its one row.
  std::string row = listed.out.substr(listed.out.find("ALPHA1.sc1\t"));
  size_t scale = 0;
  // Each turn moves past one more tab, so after eight of them the position is the start of the
  // ninth column, the ScaleCode. One character is replaced there, which turns the 4 into a 6.
  for (int tab = 0; tab < 8; ++tab) scale = row.find('\t', scale) + 1;
  row.replace(scale, 1, "6");
  std::string plan = own + row;
  dir.write("plan.tsv", Bytes(plan.begin(), plan.end()));
  // The row says "ALPHA1.sc1" and the argument "./ALPHA1": they are spelled differently but mean
  // the same file, and the row must be taken as that file's own.
  RunResult applied = runWith({"--apply", "plan.tsv", "--output-dir", "out", "./ALPHA1"});
  EXPECT_EQ(applied.exitStatus, 0) << applied.err;
  EXPECT_NE(applied.out.find("9:1 Building  ScaleCode 4 -> 6"), std::string::npos) << applied.out;
}

// Many files each held up just before it is published, so that a break comes while some
// are in progress; strace runs the program.
class ManyFilesBroken : public ManyFiles {
 protected:
  static constexpr int COUNT = 40;
  void SetUp() override {
    for (int i = 0; i < COUNT; ++i) dir.write("F" + std::to_string(100 + i) + ".sc1", sceneryNumber(i % 4));
  }
  std::vector<std::string> tracedRun(const std::string& delay, std::vector<std::string> args) {
    std::vector<std::string> argv = quietStrace(
        {"-f", "-o", "/dev/null", "-e", "inject=fchmod:delay_enter=" + delay + ":when=2+", SC1RESIZE_BINARY});
    argv.insert(argv.end(), args.begin(), args.end());
    for (int i = 0; i < COUNT; ++i) argv.push_back("F" + std::to_string(100 + i));
    return argv;
  }
  int programPid(int tracer) {
    std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children");
    int program = 0;
    children >> program;
    return program;
  }
};

// Sends a signal to the program while two workers are held up, once with files that can finish
// soon and once with files that cannot. Either way the run ends by that signal, names what was not
// done and leaves whole files.
TEST_F(ManyFilesBroken, ABreakFinishesOrRemovesTheFilesInProgressAndEndsAsTheSignal) {
  if (testingWindowsProgram()) GTEST_SKIP() << "a Windows break removes the files in progress at once";
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    // With 0.1 seconds a file, the ones in progress are waited for; with 3 seconds they are given
    // up and what they were making is removed.
    std::string delay;  // microseconds
    bool removed;
    int signal;
  };
  // A signal sent by another program, not only a break, lands on no worker.
  const Case cases[] = {{"finished", "100000", false, SIGTERM},
                        {"removed", "3000000", true, SIGTERM},
                        {"finished after SIGUSR1", "100000", false, SIGUSR1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The wait below takes the output folder as the sign that work has begun, so one left by the
    // case before would end that wait at once.
    fs::remove_all(dir.file("out"));
    TerminalSession session(
        dir.path(), tracedRun(c.delay, {"--reduce", "4", "-s", "9", "--jobs", "2", "--output-dir", "out"}), true);
    // Looks every 20 milliseconds, 200 times at most, so about 4 seconds. The further 0.3 seconds
    // let the workers get into their delays; 40 files in two jobs at 0.1 seconds each take about 2
    // seconds, so the signal still comes in the middle.
    for (int i = 0; i < 200 && !fs::exists(dir.file("out")); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int program = programPid(session.pid());
    ASSERT_GT(program, 0);
    // Goes to the program itself and not to strace, whose own handling of signals is not what is
    // tested.
    kill(program, c.signal);
    int status = session.wait(30);
    // strace ends as its program ended.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    EXPECT_NE(session.screen().find("broken off: "), std::string::npos) << session.screen();
    // F139 is the last name, far from begun when the signal comes, so it must be among those told
    // as not done.
    EXPECT_NE(session.screen().find("F139.sc1: not done"), std::string::npos) << session.screen();
    bool toldRemoved = session.screen().find("what the files in progress were making is removed") != std::string::npos;
    EXPECT_EQ(toldRemoved, c.removed);
    // Nothing half made: every file there is whole, and no hidden one is left.
    size_t written = 0;
    for (const auto& entry : fs::directory_iterator(dir.file("out"))) {
      std::string name = entry.path().filename().string();
      EXPECT_NE(name[0], '.') << name;
      // For F107, 107 % 4 is 3, so the file has four buildings. A reduced file has other values
      // but the same length, so the size is enough to show a cut-off one.
      Bytes expected = sceneryNumber(std::stoi(name.substr(1, 3)) % 4);
      EXPECT_EQ(sceneryimage::readFile(entry.path().string()).size(), expected.size()) << name;
      ++written;
    }
    // Had all 40 been written, the signal would have come too late and the case would show
    // nothing.
    EXPECT_LT(written, static_cast<size_t>(COUNT));
  }
}

TEST_F(ManyFilesBroken, ProgressIsShownOnATerminalAndClearedAtTheEnd) {
  if (testingWindowsProgram()) GTEST_SKIP() << "Wine on a pseudo-terminal gives no console";
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  // One job with 0.06 seconds a file makes the run last about 2.4 seconds, long enough for the
  // progress line to be drawn.
  TerminalSession session(dir.path(),
                          tracedRun("60000", {"--reduce", "4", "-s", "9", "--jobs", "1", "--output-dir", "out"}), true);
  session.wait(60);
  const std::string& screen = session.screen();
  size_t shown = screen.find(" of 40 files, ");
  EXPECT_NE(shown, std::string::npos) << screen;
  EXPECT_NE(screen.find("\r"), std::string::npos);
  size_t summary = screen.find("40 files: 40 edited");
  EXPECT_LT(shown, summary);
  // Each drawing is drawn over or cleared before anything else is shown.
  for (size_t at = shown; at != std::string::npos; at = screen.find(" of 40 files, ", at + 1)) {
    size_t end = screen.find(" objects changed", at);
    ASSERT_NE(end, std::string::npos);
    // " objects changed" is 16 characters long, so the search starts right behind it. Blanks that
    // pad over a longer earlier drawing are passed over; the next character must then be the
    // carriage return that goes back to the start of the line.
    size_t next = screen.find_first_not_of(' ', end + 16);
    ASSERT_NE(next, std::string::npos);
    EXPECT_EQ(screen[next], '\r') << screen.substr(at, 80);
  }

  // Without a terminal no progress may be written, so standard error stays empty.
  RunResult piped = runWith({"--reduce", "4", "-s", "9", "--dry-run", "F100", "F101"});
  EXPECT_EQ(piped.err, "");
}

// A reader that goes away in the middle of a run over many files is a failed
// write while files are being made, so that no signal cuts one short: every
// file is then either edited with its original kept, or as it was with its
// older kept original, and nothing hidden is left.
TEST_F(ManyFiles, AReaderThatGoesAwayLeavesEveryFileWholeAndTold) {
  if (testingWindowsProgram()) GTEST_SKIP() << "the shell's pipe runs the Linux side here";
  constexpr int COUNT = 60;
  // All inputs are the same, so comparing a file with this one value tells whether it was edited.
  const Bytes input = sceneryNumber(0);
  for (int i = 0; i < COUNT; ++i) {
    dir.write("G" + std::to_string(i) + ".sc1", input);
    // Seven bytes of the file's own number stand for an older kept original. They differ from any
    // scenery here and from file to file, so a replaced or mixed-up original would show.
    dir.write("G" + std::to_string(i) + ".sc1.orig", Bytes(7, static_cast<uint8_t>(i)));
  }
  // head takes one byte and leaves, which breaks the pipe. PIPESTATUS, which bash has and plain sh
  // need not, gives the program's status rather than head's; 141 is 128 plus 13, the number of
  // SIGPIPE. --force is needed as every .orig file is there already.
  std::vector<std::string> argv = {"bash",
                                   "-c",
                                   "\"$0\" \"$@\" | head -c 1 >/dev/null; echo \"${PIPESTATUS[0]}\" >&2",
                                   SC1RESIZE_BINARY,
                                   "--reduce",
                                   "4",
                                   "-s",
                                   "9",
                                   "--in-place=.orig",
                                   "--force",
                                   "--jobs",
                                   "8"};
  for (int i = 0; i < COUNT; ++i) argv.push_back("G" + std::to_string(i));
  RunResult r = run(argv, "", {.cwd = dir.path()});
  // A failed write while files are made, or the signal once they are all done.
  EXPECT_TRUE(r.err.ends_with("255\n") || r.err.ends_with("141\n")) << r.err;
  for (int i = 0; i < COUNT; ++i) {
    std::string name = "G" + std::to_string(i) + ".sc1";
    SCOPED_TRACE(name);
    Bytes now = dir.read(name);
    // Two states are allowed. An unedited file must still have its older original beside it, so
    // that one may not be given up before the edit is in place; an edited file must have the input
    // as its original.
    if (now == input) {
      EXPECT_EQ(dir.read(name + ".orig"), Bytes(7, static_cast<uint8_t>(i)));
    } else {
      EXPECT_EQ(dir.read(name + ".orig"), input);
    }
  }
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

// A listing over many files to a standard output that fails is a failure.
TEST_F(ManyFiles, AListingToAFullDeviceFails) {
  if (testingWindowsProgram()) GTEST_SKIP() << "no /dev/full for the Windows program";
  std::vector<std::string> args = {"--list", "-s", "9"};
  for (const std::string& name : NAMES) args.push_back(name);
  // Writing to /dev/full fails as if the disk were full, though opening it succeeds, so the
  // failure comes up only when the listing is written out.
  RunResult r = runWith(args, {.outputTo = "/dev/full"});
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
}

// With --select a NAME is found as a single NAME is: as given, where there is
// no NAME.sc1.
TEST_F(ManyFiles, ANameIsFoundAsASingleOneIs) {
  dir.write("KEPT.sc1.orig", sceneryNumber(1));
  // There is no KEPT.sc1.orig.sc1, so the name is taken as it stands, while ALPHA1 in the same run
  // still gets its suffix.
  RunResult r = runWith({"--list", "-s", "9:1", "--format", "tsv", "KEPT.sc1.orig", NAMES[0]});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("KEPT.sc1.orig\t9\t"), std::string::npos) << r.out;
}

}  // namespace

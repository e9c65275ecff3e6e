// What the program does to files other than its copy, as a user's shell and
// scripts can set it up: closed standard streams, files that are not regular,
// two sessions at once, breaks, and standard streams that fail.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/fixtures.h"
#include "support/strace.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

// The answers in order: the name, type 9, building 3, y to confirm, E to enlarge, factor 16, range
// 10, an empty line, 0 to quit and the key at the finish. They fit only while FIELD_.sc1 does not
// exist, since an overwrite question would shift them.
const std::string ENLARGE_BUILDING_3 = "FIELD\n9\n3\ny\nE\n16\n10\n\n0\n\n";

class Reliability : public SceneryFolder {
 protected:
  Bytes example() { return sceneryimage::makeExampleScenery(); }

  // The copy that the typical edit makes, from a run with nothing unusual.
  Bytes editedExample() {
    // A separate folder keeps the reference run from leaving a FIELD_.sc1 in dir, where it would
    // change the questions asked in the test proper.
    TempDir reference;
    reference.write("FIELD.sc1", example());
    RunResult r = runProgram(ENLARGE_BUILDING_3, {.cwd = reference.path()});
    EXPECT_EQ(r.exitStatus, 0);
    return reference.read("FIELD_.sc1");
  }

  // The names in the folder, so that a test can tell that nothing was created.
  std::vector<std::string> names() {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      found.push_back(entry.path().filename().string());
    }
    // directory_iterator gives the entries in no specified order; unsorted, two lists of an
    // unchanged folder might differ.
    std::sort(found.begin(), found.end());
    return found;
  }
};

TEST_F(Reliability, ClosedStandardDescriptorsNeverBecomeTheProgramsFiles) {
  if (testingWindowsProgram()) {
    GTEST_SKIP() << "Wine puts files of its own on standard descriptors closed before it starts, which the program "
                    "cannot tell from real standard streams";
  }
  const Bytes edited = editedExample();
  // POSIX gives a newly opened file the lowest free descriptor. With 1 closed, say, the first file
  // opened would become descriptor 1 and receive the questions as its content, unless the program
  // prevents it.
  for (int closed : {0, 1, 2}) {
    SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
    dir.remove("FIELD_.sc1");
    RunResult r = runIn(ENLARGE_BUILDING_3, {.closed = {closed}});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(dir.read("FIELD.sc1"), example());
    if (closed == 0) {
      // No answers at all: nothing is made.
      EXPECT_EQ(r.exitStatus, 1);
      EXPECT_FALSE(dir.exists("FIELD_.sc1"));
    } else {
      EXPECT_EQ(r.exitStatus, 0);
      EXPECT_EQ(dir.read("FIELD_.sc1"), edited);
    }
  }
  // A report with the error stream closed does not land in the input.
  dir.write("FIELD_.sc1", Bytes{1});
  RunResult r = runIn("FIELD\nn\nNODIR/OUT\n\n", {.closed = {2}});
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_EQ(dir.read("FIELD.sc1"), example());
}

// Makes name in the folder as a file of the given kind.
void makeSpecial(const TempDir& dir, const std::string& name, const std::string& kind) {
  std::string path = dir.file(name);
  int made = 0;
  if (kind == "FIFO") made = mkfifo(path.c_str(), 0644);
  if (kind == "directory") made = mkdir(path.c_str(), 0755);
  if (kind == "link to a FIFO") {
    // Zero only if both calls succeed: a -1 from mkfifo makes the whole expression 1, and symlink
    // is not tried.
    made = mkfifo(dir.file("fifo").c_str(), 0644) || symlink("fifo", path.c_str());
  }
  if (kind == "link to an endless device") made = symlink("/dev/zero", path.c_str());
  if (kind == "link to a file") made = symlink("OTHER.sc1", path.c_str());
  if (kind == "dangling link") made = symlink("NOWHERE.sc1", path.c_str());
  ASSERT_EQ(made, 0) << kind;
}

TEST_F(Reliability, AnInputThatIsNotARegularFileIsRefusedWithoutWaiting) {
  if (testingWindowsProgram()) {
    GTEST_SKIP() << "FIFOs, symbolic links and /dev are POSIX file kinds; AFolderIsNeitherInputNorOutput "
                    "covers Windows";
  }
  struct Case {
    const char* kind;
    const char* description;
  } cases[] = {
      {"FIFO", "a FIFO"},
      {"link to a FIFO", "a FIFO"},
      {"link to an endless device", "a device"},
      {"directory", "a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TempDir folder;
    makeSpecial(folder, "ODD.sc1", c.kind);
    // Opening a FIFO for reading normally blocks until something opens it for writing, which
    // nothing here does, and /dev/zero never ends. The short timeout turns either into a quick
    // failure.
    RunResult r = runProgram("ODD\n\n", {.cwd = folder.path(), .timeoutSeconds = 5});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 255);
    // An input link is followed, so the message describes what it leads to. The links in the next
    // test are refused as links, whatever their target.
    EXPECT_EQ(r.err, std::string("ODD.sc1: Not a regular file: it is ") + c.description + "\n");
    EXPECT_EQ(r.out, NAME_QUESTION);
    EXPECT_FALSE(folder.exists("ODD_.sc1"));
  }
}

TEST_F(Reliability, AnOutputNameThatIsNotARegularFileIsRefusedAndAnotherAskedFor) {
  if (testingWindowsProgram()) {
    GTEST_SKIP() << "FIFOs, symbolic links and /dev are POSIX file kinds; AFolderIsNeitherInputNorOutput "
                    "covers Windows";
  }
  struct Case {
    const char* kind;
    const char* message;
  } cases[] = {
      {"FIFO", "FIELD_.sc1 is a FIFO, not a regular file; it cannot be the output file.\n"},
      {"directory", "FIELD_.sc1 is a directory, not a regular file; it cannot be the output file.\n"},
      {"link to a file", "FIELD_.sc1 is a symbolic link; the output file is never written through one.\n"},
      {"dangling link", "FIELD_.sc1 is a symbolic link; the output file is never written through one.\n"},
      {"link to an endless device", "FIELD_.sc1 is a symbolic link; the output file is never written through one.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TempDir folder;
    folder.write("FIELD.sc1", example());
    // The target of "link to a file": writing through that link would alter it. Writing through
    // the dangling link would create NOWHERE.sc1, hence the check for that name below.
    folder.write("OTHER.sc1", Bytes{4, 5, 6});
    makeSpecial(folder, "FIELD_.sc1", c.kind);
    RunResult r = runProgram("FIELD\nOUT\n0\n\n", {.cwd = folder.path(), .timeoutSeconds = 5});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, NAME_QUESTION + c.message + REPLACEMENT_QUESTION + MENU + TYPE_QUESTION + "OUT.sc1 deleted\n" +
                         HIT_ANY_KEY_TO_CONTINUE);
    EXPECT_EQ(folder.read("OTHER.sc1"), (Bytes{4, 5, 6}));
    EXPECT_FALSE(folder.exists("NOWHERE.sc1"));
    EXPECT_EQ(folder.read("FIELD.sc1"), example());
  }
}

// The kinds of file that every system has, on every system.
TEST_F(Reliability, AFolderIsNeitherInputNorOutput) {
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("ODD.sc1")));
  RunResult input = runIn("ODD\n\n", {.timeoutSeconds = 5});
  EXPECT_FALSE(input.timedOut);
  EXPECT_EQ(input.exitStatus, 255);
  EXPECT_EQ(input.err, "ODD.sc1: Not a regular file: it is a directory\n");
  EXPECT_EQ(input.out, NAME_QUESTION);
  EXPECT_FALSE(dir.exists("ODD_.sc1"));

  ASSERT_TRUE(std::filesystem::create_directory(dir.file("FIELD_.sc1")));
  RunResult output = runIn("FIELD\nOUT\n0\n\n", {.timeoutSeconds = 5});
  EXPECT_FALSE(output.timedOut);
  EXPECT_EQ(output.exitStatus, 0);
  EXPECT_EQ(output.out,
            NAME_QUESTION + "FIELD_.sc1 is a directory, not a regular file; it cannot be the output file.\n" +
                REPLACEMENT_QUESTION + MENU + TYPE_QUESTION + "OUT.sc1 deleted\n" + HIT_ANY_KEY_TO_CONTINUE);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("FIELD_.sc1")));
  EXPECT_EQ(dir.read("FIELD.sc1"), example());
}

TEST_F(Reliability, ALinkToTheInputIsCalledTheInput) {
  // The check for being the input comes before the check for being a link, so this name gets the
  // message about replacing the input rather than the one about symbolic links.
  ASSERT_EQ(symlink("FIELD.sc1", dir.file("FIELD_.sc1").c_str()), 0);
  RunResult r = runIn("FIELD\nOUT\n0\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, NAME_QUESTION + "The output file would replace the input file.\n" + REPLACEMENT_QUESTION + MENU +
                       TYPE_QUESTION + "OUT.sc1 deleted\n" + HIT_ANY_KEY_TO_CONTINUE);
  EXPECT_EQ(dir.read("FIELD.sc1"), example());
}

TEST_F(Reliability, ASecondSessionIsToldTheOutputIsInUseAndTheFirstKeepsItsEdit) {
  if (testingWindowsProgram()) {
    GTEST_SKIP() << "needs a real console for the first session; ASecondSessionThroughPipesIsToldTheOutputIsInUse "
                    "covers Windows";
  }
  const Bytes edited = editedExample();
  TerminalSession first(dir.path());
  ASSERT_TRUE(first.waitFor("no extension)?"));
  first.type("FIELD\n");
  ASSERT_TRUE(first.waitFor("0 to quit)"));  // the copy is made and held

  // The second agrees to overwrite, is told the file is in use, and goes elsewhere.
  RunResult second = runIn("FIELD\ny\nOTHER\n0\n\n");
  EXPECT_EQ(second.exitStatus, 0);
  // The refusal comes after the "y" but has to come before anything is truncated, or the first
  // session would find its copy emptied.
  EXPECT_EQ(second.out, NAME_QUESTION + OVERWRITE_QUESTION + "y" + "FIELD_.sc1 is being edited in another session.\n" +
                            REPLACEMENT_QUESTION + MENU + TYPE_QUESTION + "OTHER.sc1 deleted\n" +
                            HIT_ANY_KEY_TO_CONTINUE);

  first.type("9\n3\n");
  ASSERT_TRUE(first.waitFor("(y/n)"));
  // The question can be on screen before the terminal has been switched to single keys, so seeing
  // it is not enough to start typing.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // raw keys
  first.type("y\nE\n16\n10\n\n0\n");
  ASSERT_TRUE(first.waitFor("FIELD_.sc1 written to disk"));
  first.type("\n");
  int status = first.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.read("FIELD_.sc1"), edited);
  EXPECT_EQ(dir.read("FIELD.sc1"), example());
}

// The same with both sessions on pipes, so that it runs where no terminal can be had.
TEST_F(Reliability, ASecondSessionThroughPipesIsToldTheOutputIsInUse) {
  const Bytes edited = editedExample();
  PipedSession first(dir.path());
  // On a pipe the question arrives here only if the program flushes its output before waiting for
  // the answer; left in the buffer, it would make this wait fail.
  ASSERT_TRUE(first.waitFor("no extension)?"));
  first.type("FIELD\n");
  ASSERT_TRUE(first.waitFor("0 to quit)"));  // the copy is made and held

  RunResult second = runIn("FIELD\ny\nOTHER\n0\n\n");
  EXPECT_EQ(second.exitStatus, 0);
  EXPECT_EQ(second.out, NAME_QUESTION + OVERWRITE_QUESTION + "y" + "FIELD_.sc1 is being edited in another session.\n" +
                            REPLACEMENT_QUESTION + MENU + TYPE_QUESTION + "OTHER.sc1 deleted\n" +
                            HIT_ANY_KEY_TO_CONTINUE);
  // What the second read of the copy while the first held it.
  EXPECT_EQ(dir.read("FIELD_.sc1"), example());

  // A pipe has no key mode to switch, so the remaining answers can go in one piece, without the
  // pause of the terminal version.
  first.type("9\n3\ny\nE\n16\n10\n\n0\n\n");
  EXPECT_EQ(first.wait(), 0) << first.output();
  EXPECT_EQ(dir.read("FIELD_.sc1"), edited);
  EXPECT_EQ(dir.read("FIELD.sc1"), example());
}

// A file big enough that its copy takes many writes.
Bytes largeScenery() {
  Bytes image = sceneryimage::makeExampleScenery();
  // 8 << 20 is 8,388,608 bytes: the example stays at the front and zeros fill the rest.
  image.resize(8 << 20, 0);
  return image;
}

TEST_F(Reliability, ASignalThatEndsTheProgramDuringTheCopyRemovesWhatWasBeingMade) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<int> signals = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2,     SIGALRM,
                                    SIGPIPE, SIGPROF, SIGVTALRM, SIGXCPU, SIGPWR,  SIGRTMIN + 3};
  struct Form {
    const char* name;
    std::vector<std::string> args;
    std::string typed;
  } forms[] = {
      {"the dialogue", {}, "FIELD\n"},
      {"the command line", {"--enlarge", "16", "--range", "10", "FIELD", "9"}, ""},
  };
  for (const Form& form : forms) {
    for (int sig : signals) {
      SCOPED_TRACE(std::string(form.name) + ", signal " + std::to_string(sig));
      dir.write("FIELD.sc1", largeScenery());
      dir.remove("FIELD_.sc1");
      // Every write to the file being made is held up, so that the signal comes in the middle.
      std::string made = realPath(dir.path()) + "/.FIELD_.sc1.part";
      std::vector<std::string> argv =
          quietStrace({"-o", "/dev/null", "-P", made, "-e", "inject=write,copy_file_range,pwrite64:delay_enter=200000",
                       SC1RESIZE_BINARY});
      argv.insert(argv.end(), form.args.begin(), form.args.end());
      TerminalSession session(dir.path(), argv, true);
      if (!form.typed.empty()) {
        ASSERT_TRUE(session.waitFor("no extension)?"));
        session.type(form.typed);
      }
      for (int i = 0; i < 100 && !dir.exists(".FIELD_.sc1.part"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ASSERT_TRUE(dir.exists(".FIELD_.sc1.part"));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // The program is the tracer's child.
      std::ifstream children("/proc/" + std::to_string(session.pid()) + "/task/" + std::to_string(session.pid()) +
                             "/children");
      int program = 0;
      ASSERT_TRUE(children >> program);
      kill(program, sig);
      session.wait(20);
      EXPECT_FALSE(dir.exists(".FIELD_.sc1.part"));
      EXPECT_FALSE(dir.exists("FIELD_.sc1"));
      EXPECT_EQ(dir.read("FIELD.sc1"), largeScenery());
    }
  }
}

TEST_F(Reliability, ABreakAfterTheCopyLeavesIt) {
  if (testingWindowsProgram()) {
    GTEST_SKIP() << "needs a real console to type Ctrl-C on; Wine on a pseudo-terminal gives none";
  }
  TerminalSession session(dir.path());
  ASSERT_TRUE(session.waitFor("no extension)?"));
  session.type("FIELD\n");
  ASSERT_TRUE(session.waitFor("0 to quit)"));
  // The terminal turns this byte into SIGINT. The copy is finished by now, so the clean-up tested
  // above must not touch it, though quitting with 0 here would delete it as unchanged.
  session.type("\x03");
  int status = session.wait();
  // The program has to die of the signal, not exit with a status, so that a shell can tell that it
  // was interrupted.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(dir.read("FIELD_.sc1"), example());
}

TEST_F(Reliability, StandardOutputThatCannotBeWrittenIsAWriteError) {
  const Bytes edited = editedExample();
  struct Case {
    std::vector<std::string> args;
    std::string script;
  } cases[] = {
      {{}, ENLARGE_BUILDING_3},
      {{"--list", "FIELD"}, ""},
      {{"--help"}, ""},
      {{"--version"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "the dialogue" : c.args[0]);
    dir.remove("FIELD_.sc1");
    std::vector<std::string> argv = {SC1RESIZE_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = run(argv, c.script, {.cwd = dir.path(), .outputTo = "/dev/full"});
    EXPECT_EQ(r.exitStatus, 255);
    // The command line names the stream, as it names files; the dialogue has its own words.
    const char* told = c.args.empty() ? "Write error:: No space left on device\n"
                                      : "sc1resize: standard output: Write error: No space left on device\n";
    EXPECT_TRUE(r.err.ends_with(told)) << r.err;
    EXPECT_EQ(dir.read("FIELD.sc1"), example());
    // The files keep what was done.
    if (c.args.empty()) {
      EXPECT_EQ(dir.read("FIELD_.sc1"), edited);
    }
  }
}

TEST_F(Reliability, AFailedReadOfStandardInputIsAReadErrorAndEndsTheInput) {
  // Reading a folder fails (EISDIR) where reading a file would not.
  mkdir(dir.file("folder").c_str(), 0755);
  // Listed after the folder is made, so that it is in both lists and a difference can only come
  // from the run.
  std::vector<std::string> before = names();
  RunResult r = runProgram("", {.cwd = dir.path(), .inputFrom = dir.file("folder")});
  EXPECT_FALSE(r.timedOut);
  // Not the 1 of input that merely ended: a failed read must not pass for end of input, though
  // both stop the dialogue at the same question.
  EXPECT_EQ(r.exitStatus, 255);
  if (testingWindowsProgram()) {
    // Wine, not Windows, hands a folder to a program as its input; what it
    // calls the failure is its own.
    EXPECT_TRUE(r.err.starts_with("Read error:: ")) << r.err;
    EXPECT_EQ(countOf(r.err, "\n"), 1) << r.err;
  } else {
    EXPECT_EQ(r.err, "Read error:: Is a directory\n");
  }
  EXPECT_EQ(r.out, NAME_QUESTION);
  EXPECT_EQ(names(), before);
}

}  // namespace

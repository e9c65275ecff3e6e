// How the output comes to be, whichever form makes it: what other programs and
// other sessions can do to the name meanwhile, what a full disk or a failed
// removal leaves, and what a replaced output keeps.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "support/small_disk.h"
#include "support/traced_folder.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

const std::string QUIT_AT_ONCE = "FIELD\n0\n\n";

using OutputProtocol = TracedSceneryFolder;

// A replacing command line is slowed down before it publishes; a dialogue
// started meanwhile on the same name is told that the name is in use, and the
// command line's edit is what ends up there.
TEST_F(OutputProtocol, ACommandLineEditAndADialogueNeverBothTakeTheName) {
  struct Case {
    const char* what;
    bool existing;
    const char* script;
  } cases[] = {
      {"no output yet", false, "FIELD\nOTHER\n0\n\n"},
      {"an output to replace", true, "FIELD\ny\nOTHER\n0\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.remove("FIELD_.sc1");
    dir.remove("OTHER.sc1");
    if (c.existing) dir.write("FIELD_.sc1", Bytes(100, 0x55));
    auto commandLine = std::async(std::launch::async, [&] {
      return run(
          traced({"-o", "/dev/null", "-P", realFile(".FIELD_.sc1.part"), "-e", "inject=fsync:delay_enter=1500000"},
                 {"--force", "--reduce", "4", "FIELD", "2:1"}),
          "", {.cwd = dir.path()});
    });
    ASSERT_TRUE(waitForName(".FIELD_.sc1.part"));
    RunResult dialogue = runIn(c.script);
    RunResult edit = commandLine.get();
    EXPECT_EQ(edit.exitStatus, 0) << edit.err;
    EXPECT_EQ(dialogue.exitStatus, 0);
    EXPECT_EQ(countOf(dialogue.out, "FIELD_.sc1 is being edited in another session.\n"), 1) << dialogue.out;
    EXPECT_NE(dialogue.out.find("OTHER.sc1 deleted"), std::string::npos);
    EXPECT_EQ(dir.read("FIELD_.sc1"), reduced(2, 1));
  }
}

// While the overwrite question waits, the existing output is made a hard link
// to the input: the "y" must not empty the input through it.
TEST_F(OutputProtocol, AnOutputThatBecomesTheInputWhileTheQuestionWaitsIsRefused) {
  const Bytes example = sceneryimage::makeExampleScenery();
  dir.write("FIELD_.sc1", Bytes(100, 0x55));
  PipedSession session(dir.path());
  ASSERT_TRUE(session.waitFor("no extension)?"));
  session.type("FIELD\n");
  ASSERT_TRUE(session.waitFor("overwrite (y/n)"));
  dir.remove("FIELD_.sc1");
  ASSERT_EQ(link(dir.file("FIELD.sc1").c_str(), dir.file("FIELD_.sc1").c_str()), 0);
  session.type("y\nOTHER\n0\n\n");
  EXPECT_EQ(session.wait(), 0) << session.output();
  EXPECT_NE(session.output().find("The output file would replace the input file.\n" + REPLACEMENT_QUESTION),
            std::string::npos)
      << session.output();
  EXPECT_EQ(dir.read("FIELD.sc1"), example);
  EXPECT_EQ(dir.read("FIELD_.sc1"), example);
}

// The input is rewritten by another program while the command line copies it:
// rewritten in place, the run fails and leaves nothing; replaced by a new file
// under its name, the run edits the version it opened.
TEST_F(OutputProtocol, AnInputRewrittenDuringACommandLineEditGivesOneVersionOrNothing) {
  const Bytes example = sceneryimage::makeExampleScenery();
  Bytes rewritten = example;
  for (size_t i = 30; i < rewritten.size(); ++i) rewritten[i] ^= 0x01;  // same size, other records
  for (bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "rewritten in place" : "saved as a new file");
    dir.write("FIELD.sc1", example);
    dir.remove("FIELD_.sc1");
    auto edit = std::async(std::launch::async, [&] {
      // The copy's first write, by the kernel or by the program: its bytes are read.
      return run(traced({"-o", "/dev/null", "-P", realFile(".FIELD_.sc1.part"), "-e",
                         "inject=copy_file_range,write:delay_enter=800000:when=1"},
                        {"--reduce", "4", "FIELD", "9:3"}),
                 "", {.cwd = dir.path()});
    });
    ASSERT_TRUE(waitForName(".FIELD_.sc1.part"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (inPlace) {
      std::ofstream(dir.file("FIELD.sc1"), std::ios::binary | std::ios::in | std::ios::out)
          .write(reinterpret_cast<const char*>(rewritten.data()), static_cast<std::streamsize>(rewritten.size()));
    } else {
      dir.write("NEW.sc1", rewritten);
      std::filesystem::rename(dir.file("NEW.sc1"), dir.file("FIELD.sc1"));
    }
    RunResult r = edit.get();
    EXPECT_FALSE(dir.exists(".FIELD_.sc1.part"));
    if (inPlace) {
      EXPECT_EQ(r.exitStatus, 255);
      EXPECT_EQ(r.err, "sc1resize: Read error: FIELD.sc1 changed while it was being read\n");
      EXPECT_FALSE(dir.exists("FIELD_.sc1"));
    } else {
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(dir.read("FIELD_.sc1"), reduced(9, 3));
    }
  }
}

// A disk too full for the copy: nothing is left under any name, and an older
// output that the user agreed to replace is still whole.
TEST_F(OutputProtocol, AFullDiskLeavesNoCopyAndTheOldOutputWhole) {
  SmallDisk disk("size=2m");
  if (!disk.unusable().empty()) GTEST_SKIP() << disk.unusable();
  TempDir& small = disk.folder;
  Bytes input = sceneryimage::makeExampleScenery();
  input.resize(1200 * 1024, 0);
  const Bytes oldOutput(1000, 0x55);
  struct Case {
    const char* what;
    bool existing;
    std::vector<std::string> args;
    std::string script;
  } cases[] = {
      {"the dialogue, a new copy", false, {}, QUIT_AT_ONCE},
      {"the dialogue, replacing an old output", true, {}, "FIELD\ny\n0\n\n"},
      {"the command line, replacing an old output", true, {"--force", "--reduce", "4", "FIELD", "9:3"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    small.write("FIELD.sc1", input);
    small.remove("FIELD_.sc1");
    if (c.existing) small.write("FIELD_.sc1", oldOutput);
    std::vector<std::string> argv = {SC1RESIZE_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = run(argv, c.script, {.cwd = small.path()});
    EXPECT_EQ(r.exitStatus, 255);
    // The command line names the file that failed; the dialogue has its own words.
    const char* told = c.args.empty() ? "Write error:: No space left on device\n"
                                      : "sc1resize: .FIELD_.sc1.part: Write error: No space left on device\n";
    EXPECT_TRUE(r.err.ends_with(told)) << r.err;
    EXPECT_FALSE(small.exists(".FIELD_.sc1.part"));
    if (c.existing) {
      EXPECT_EQ(small.read("FIELD_.sc1"), oldOutput);
    } else {
      EXPECT_FALSE(small.exists("FIELD_.sc1"));
    }
    EXPECT_EQ(small.read("FIELD.sc1"), input);
  }
}

TEST_F(OutputProtocol, ARemovalThatFailsIsToldAndNotCalledDone) {
  // The removal names the file as the user typed it.
  RunResult r = run(traced({"-o", "/dev/null", "-P", "FIELD_.sc1", "-e", "inject=unlink:error=EACCES"}), QUIT_AT_ONCE,
                    {.cwd = dir.path()});
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_TRUE(r.err.ends_with("FIELD_.sc1: Permission denied\n")) << r.err;
  EXPECT_EQ(countOf(r.out, "deleted"), 0);
  EXPECT_TRUE(r.out.ends_with(HIT_ANY_KEY_TO_CONTINUE));
  EXPECT_TRUE(dir.exists("FIELD_.sc1"));
}

// The copy and the folder that names it are flushed before the copy is called
// written, by the dialogue and the command line alike.
TEST_F(OutputProtocol, AKeptOutputAndItsFolderReachTheDiskBeforeItIsCalledWritten) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string script;
  } cases[] = {
      {"the dialogue", {}, "FIELD\n9\n3\ny\nR\n4\n\n0\n\n"},
      {"the command line", {"--reduce", "4", "FIELD", "9:3"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.remove("FIELD_.sc1");
    std::string log = dir.file("trace");
    RunResult r = run(traced({"-y", "-s", "4096", "-o", log, "-e", "trace=fsync,fdatasync,write"}, c.args), c.script,
                      {.cwd = dir.path()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    dir.remove("trace");
    size_t copy = text.find("sync(", 0);
    size_t folder = text.find("<" + realPath(dir.path()) + ">)");
    size_t told = text.find("written");
    ASSERT_NE(copy, std::string::npos) << text;
    ASSERT_NE(folder, std::string::npos) << text;
    ASSERT_NE(told, std::string::npos) << text;
    EXPECT_LT(folder, told);
    EXPECT_EQ(dir.read("FIELD_.sc1"), reduced(9, 3));
  }
}

// A run of many files flushes its new outputs once for them all, after their
// moves; an output that replaces a file reaches the disk before it takes that
// file's name, or a crash in between could leave neither.
TEST_F(OutputProtocol, InAManyFileRunAReplacedOutputIsOnTheDiskBeforeItsMove) {
  dir.write("OTHER.sc1", sceneryimage::makeExampleScenery());
  std::filesystem::create_directory(dir.file("out"));
  dir.write("out/OTHER.sc1", sceneryimage::makeExampleScenery());
  std::string log = dir.file("trace");
  RunResult r =
      run(traced({"-y", "-o", log, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2"},
                 {"--reduce", "4", "-s", "9", "--jobs", "2", "--force", "--output-dir", "out", "FIELD", "OTHER"}),
          "", {.cwd = dir.path()});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A descriptor shows the path it leads to; a move, the names it is given.
  size_t replacedFlushed = text.find("/out/.OTHER.sc1.part>");
  size_t replacedMoved = text.find(".OTHER.sc1.part\", ");
  ASSERT_NE(replacedMoved, std::string::npos) << text;
  EXPECT_LT(replacedFlushed, replacedMoved) << text;
  EXPECT_EQ(text.find("/out/.FIELD.sc1.part>"), std::string::npos) << text;
  EXPECT_NE(text.find(".FIELD.sc1.part\", "), std::string::npos) << text;
  EXPECT_EQ(dir.read("out/OTHER.sc1"), dir.read("out/FIELD.sc1"));
  EXPECT_NE(dir.read("out/OTHER.sc1"), sceneryimage::makeExampleScenery());
}

// With a standard stream closed and no null device to put in its place, the
// program ends before it makes anything that could take the stream's place.
TEST_F(OutputProtocol, NoNullDeviceForAClosedStreamEndsTheRunAtOnce) {
  RunResult r = run(traced({"-o", "/dev/null", "-P", "/dev/null", "-e", "inject=openat:error=EACCES"}),
                    "FIELD\n9\n3\ny\nE\n16\n10\n\n0\n\n", {.cwd = dir.path(), .closed = {2}});
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(dir.exists("FIELD_.sc1"));
  EXPECT_EQ(dir.read("FIELD.sc1"), sceneryimage::makeExampleScenery());
}

// A replaced output keeps its permissions (and its owner, where the program may
// set it); an ordinary user replaces a read-only output in their own folder as
// mv -f would, and a dry run opens nothing for writing.
TEST_F(OutputProtocol, AReplacedOutputKeepsItsModeAndOwner) {
  struct Case {
    const char* what;
    mode_t mode;
    std::vector<std::string> args;
    std::string script;
    bool asOrdinaryUser;
  } cases[] = {
      {"--force, a private output", 0600, {"--force", "--reduce", "4", "FIELD", "9:3"}, "", false},
      {"the dialogue, a private output", 0640, {}, "FIELD\ny\n9\n3\ny\nR\n4\n\n0\n\n", false},
      {"--force by its owner, a read-only output", 0444, {"--force", "--reduce", "4", "FIELD", "9:3"}, "", true},
      {"--force --dry-run by its owner, a read-only output",
       0444,
       {"--force", "--dry-run", "--reduce", "4", "FIELD", "9:3"},
       "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    folder.write("FIELD.sc1", sceneryimage::makeExampleScenery());
    folder.write("FIELD_.sc1", Bytes(100, 0x55));
    chmod(folder.file("FIELD_.sc1").c_str(), c.mode);
    bool dryRun = std::find(c.args.begin(), c.args.end(), "--dry-run") != c.args.end();
    uid_t owner = geteuid();
    if (c.asOrdinaryUser) {
      handToOrdinaryUser(folder.path());
      if (geteuid() == 0) owner = ORDINARY_USER;
    } else if (geteuid() == 0) {
      // Root may give the new file the old one's owner.
      ASSERT_EQ(chown(folder.file("FIELD_.sc1").c_str(), ORDINARY_USER, ORDINARY_GROUP), 0);
      owner = ORDINARY_USER;
    }
    std::vector<std::string> argv = {SC1RESIZE_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = run(argv, c.script, {.cwd = folder.path(), .asOrdinaryUser = c.asOrdinaryUser});
    if (r.exitStatus == ORDINARY_USER_CANNOT_RUN) GTEST_SKIP() << ORDINARY_USER_CANNOT_RUN_WHY;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    struct stat info {};
    ASSERT_EQ(stat(folder.file("FIELD_.sc1").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(folder.read("FIELD_.sc1"), dryRun ? Bytes(100, 0x55) : reduced(9, 3));
  }
}

}  // namespace

namespace {

// The file a dialogue session is editing cannot be replaced in place, nor be
// the target of an edit into a folder, while the session holds it.
TEST_F(OutputProtocol, AFileADialogueIsEditingIsNotReplacedInPlace) {
  PipedSession dialogue(dir.path());
  ASSERT_TRUE(dialogue.waitFor("no extension)?"));
  dialogue.type("FIELD\n");
  ASSERT_TRUE(dialogue.waitFor("0 to quit)"));  // FIELD_.sc1 is made and held
  // Another file of the same name, whose output in this folder is the one held.
  std::filesystem::create_directory(dir.file("src"));
  dir.write("src/FIELD_.sc1", sceneryimage::makeExampleScenery());
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--reduce", "4", "--in-place", "FIELD_", "9:3"}, "sc1resize: FIELD_.sc1 is being edited in another session\n"},
      {{"--reduce", "4", "--in-place=.orig", "FIELD_", "9:3"},
       "sc1resize: FIELD_.sc1 is being edited in another session\n"},
      {{"--force", "--reduce", "4", "--output-dir", ".", "src/FIELD_", "9:3"},
       "sc1resize: ./FIELD_.sc1 is being edited in another session\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    RunResult r = runWith(c.args);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(dir.exists("FIELD_.sc1.orig"));
    EXPECT_EQ(dir.read("FIELD_.sc1"), sceneryimage::makeExampleScenery());
  }
  dialogue.type("0\n\n");
  EXPECT_EQ(dialogue.wait(), 0);
}

}  // namespace

namespace {

// An input rewritten in place by another program after it was copied, while an
// edit in place of it is being finished, keeps that program's version.
TEST_F(OutputProtocol, AnInputChangedBeforeItIsReplacedInPlaceKeepsTheChange) {
  Bytes rewritten = sceneryimage::makeExampleScenery();
  for (size_t i = 30; i < rewritten.size(); ++i) rewritten[i] ^= 0x01;
  auto edit = std::async(std::launch::async, [&] {
    return run(traced({"-o", "/dev/null", "-P", realFile(".FIELD.sc1.part"), "-e", "inject=fsync:delay_enter=800000"},
                      {"--reduce", "4", "--in-place", "FIELD", "9:3"}),
               "", {.cwd = dir.path()});
  });
  ASSERT_TRUE(waitForName(".FIELD.sc1.part"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::ofstream(dir.file("FIELD.sc1"), std::ios::binary | std::ios::in | std::ios::out)
      .write(reinterpret_cast<const char*>(rewritten.data()), static_cast<std::streamsize>(rewritten.size()));
  RunResult r = edit.get();
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_EQ(r.err, "sc1resize: Read error: FIELD.sc1 changed while it was being read\n");
  EXPECT_EQ(dir.read("FIELD.sc1"), rewritten);
  EXPECT_FALSE(dir.exists(".FIELD.sc1.part"));
}

}  // namespace

namespace {

// A run held up between creating its hidden file and locking it: a second run
// meanwhile takes that file for one left behind and makes its own. The first
// must then see that the file is no longer its own and step back, instead of
// publishing the second run's half-made file.
TEST_F(OutputProtocol, AHiddenFileTakenAwayBeforeItIsLockedIsNoLongerTheFirstRunsOwn) {
  auto first = std::async(std::launch::async, [&] {
    return run(traced({"-o", "/dev/null", "-e", "trace=flock", "-e", "inject=flock:delay_enter=1500000:when=1"},
                      {"--reduce", "4", "FIELD", "9:1"}),
               "", {.cwd = dir.path()});
  });
  ASSERT_TRUE(waitForName(".FIELD_.sc1.part"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RunResult second = run(traced({"-o", "/dev/null", "-P", realFile(".FIELD_.sc1.part"), "-e",
                                 "inject=copy_file_range,write:delay_enter=2500000:when=1"},
                                {"--reduce", "64", "FIELD", "9:2"}),
                         "", {.cwd = dir.path()});
  RunResult r = first.get();
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "sc1resize: FIELD_.sc1 is being edited in another session\n");
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  Bytes expected = sceneryimage::makeExampleScenery();
  expected[recordPosition(expected, 9, 2) + 18] = 1;
  EXPECT_EQ(dir.read("FIELD_.sc1"), expected);
  EXPECT_FALSE(dir.exists(".FIELD_.sc1.part"));
}

}  // namespace

namespace {

// Replacing another user's output in one's own folder: the new file is one's
// own, and the old group's rights do not pass to one's own group.
TEST_F(OutputProtocol, AReplacedOutputOfAnotherUserGivesItsGroupsRightsToNoOtherGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another owner and group";
  const gid_t OTHER_GROUP = 1;  // daemon
  dir.write("FIELD_.sc1", Bytes(100, 0x55));
  handToOrdinaryUser(dir.path());
  ASSERT_EQ(chown(dir.file("FIELD_.sc1").c_str(), 0, OTHER_GROUP), 0);
  ASSERT_EQ(chmod(dir.file("FIELD_.sc1").c_str(), 06664), 0);
  RunResult r = run({SC1RESIZE_BINARY, "--force", "--reduce", "4", "FIELD", "9:3"}, "",
                    {.cwd = dir.path(), .asOrdinaryUser = true});
  if (r.exitStatus == ORDINARY_USER_CANNOT_RUN) GTEST_SKIP() << ORDINARY_USER_CANNOT_RUN_WHY;
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  struct stat info {};
  ASSERT_EQ(stat(dir.file("FIELD_.sc1").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ORDINARY_USER);
  EXPECT_EQ(info.st_gid, ORDINARY_GROUP);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
  EXPECT_EQ(dir.read("FIELD_.sc1"), reduced(9, 3));
}

}  // namespace

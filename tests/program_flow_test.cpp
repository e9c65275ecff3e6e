// The naming dialogue, the working copy and the finish, run through pipes.
#include <sys/stat.h>
#include <unistd.h>

#include "support/fixtures.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

// Adds nothing of its own; the tests count on the fixture having put FIELD.sc1, with the bytes of
// makeExampleScenery(), into dir before they run.
class ProgramFlow : public SceneryFolder {};

const std::string QUIT_AT_ONCE = MENU + TYPE_QUESTION;

TEST_F(ProgramFlow, QuittingAtOnceDeletesTheUnchangedCopy) {
  // The script's lines are the input name, 0 for the type of object, and an empty line for the key
  // awaited at the finish.
  RunResult r = runIn("FIELD\n0\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, NAME_QUESTION + QUIT_AT_ONCE + "FIELD_.sc1 deleted\n" + HIT_ANY_KEY_TO_CONTINUE);
  EXPECT_EQ(r.err, "\x1b[1m\x1b[0m");  // the emphasis around "type"
  EXPECT_FALSE(dir.exists("FIELD_.sc1"));
  EXPECT_EQ(dir.read("FIELD.sc1"), sceneryimage::makeExampleScenery());
}

TEST_F(ProgramFlow, OverwriteAcceptedKeepsTheCopyUnchanged) {
  // Filled with 0xAA so that the comparison of whole files below fails if an old byte survives,
  // whether inside the new content or after its end.
  dir.write("FIELD_.sc1", Bytes(100000, 0xAA));
  RunResult r = runIn("FIELD\ny\n0\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, NAME_QUESTION + OVERWRITE_QUESTION + "y" + QUIT_AT_ONCE + "FIELD_.sc1 written to disk\n" +
                       HIT_ANY_KEY_TO_CONTINUE);
  EXPECT_EQ(dir.read("FIELD_.sc1"), dir.read("FIELD.sc1"));
}

TEST_F(ProgramFlow, OverwriteRefusedAsksForAnotherNameAndLeavesTheOldFile) {
  dir.write("FIELD_.sc1", Bytes{1, 2, 3});
  RunResult r = runIn("FIELD\nn\nNEW\n0\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  // A replacement name is taken as typed, with only the extension added: NEW gives NEW.sc1,
  // whereas FIELD as the input name gives FIELD_.sc1.
  EXPECT_EQ(r.out, NAME_QUESTION + OVERWRITE_QUESTION + "n" + REPLACEMENT_QUESTION + QUIT_AT_ONCE +
                       "NEW.sc1 deleted\n" + HIT_ANY_KEY_TO_CONTINUE);
  // The extra parentheses keep the preprocessor from taking the commas inside the braces as
  // separators of macro arguments.
  EXPECT_EQ(dir.read("FIELD_.sc1"), (Bytes{1, 2, 3}));
  EXPECT_FALSE(dir.exists("NEW.sc1"));
}

TEST_F(ProgramFlow, AnExistingReplacementNameIsAskedAboutLikeTheFirst) {
  dir.write("FIELD_.sc1", Bytes{1, 2, 3});
  dir.write("OTHER.sc1", Bytes{4, 5, 6});
  // "n" for OTHER too, then a new name: no file is emptied or deleted without a "y".
  RunResult refused = runIn("FIELD\nn\nOTHER\nn\nNEW\n0\n\n");
  EXPECT_EQ(refused.exitStatus, 0);
  EXPECT_EQ(refused.out, NAME_QUESTION + OVERWRITE_QUESTION + "n" + REPLACEMENT_QUESTION + OVERWRITE_QUESTION + "n" +
                             REPLACEMENT_QUESTION + QUIT_AT_ONCE + "NEW.sc1 deleted\n" + HIT_ANY_KEY_TO_CONTINUE);
  EXPECT_EQ(dir.read("OTHER.sc1"), (Bytes{4, 5, 6}));
  EXPECT_EQ(dir.read("FIELD_.sc1"), (Bytes{1, 2, 3}));

  // "y" for OTHER: it becomes the copy and is kept, as after a "y" for the first name.
  RunResult accepted = runIn("FIELD\nn\nOTHER\ny\n0\n\n");
  EXPECT_EQ(accepted.exitStatus, 0);
  EXPECT_NE(accepted.out.find("OTHER.sc1 written to disk\n"), std::string::npos) << accepted.out;
  EXPECT_EQ(dir.read("OTHER.sc1"), dir.read("FIELD.sc1"));
}

TEST_F(ProgramFlow, MissingInputIsReportedAndNothingIsCreated) {
  RunResult r = runIn("NOPE\n\n");
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_EQ(r.out, NAME_QUESTION);
  EXPECT_EQ(r.err, "NOPE.sc1: No such file or directory\n");
  EXPECT_FALSE(dir.exists("NOPE_.sc1"));
}

TEST_F(ProgramFlow, MissingInputWaitsForAKeyEvenAtEndOfInput) {
  // The script lacks the empty line of the test above, so the wait for a key meets the end of
  // input. It has to return then; a wait that kept trying would show up as timedOut.
  RunResult r = runIn("NOPE\n");
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_FALSE(r.timedOut);
}

TEST_F(ProgramFlow, FileTooShortForItsDirectoryIsAReadError) {
  dir.write("SHORT.sc1", Bytes(25, 0x3E));
  RunResult r = runIn("SHORT\n0\n\n");
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_EQ(r.err, "Read error:: the file ended too early\n");
  // The transcript stops before the menu: the directory is read after the copy is made but before
  // the first type question, so the script's 0 is never asked for.
  EXPECT_EQ(r.out, NAME_QUESTION);
  // The copy is left as it was made.
  EXPECT_EQ(dir.read("SHORT_.sc1"), Bytes(25, 0x3E));
}

TEST_F(ProgramFlow, OutputThatWouldBeTheInputIsRefused) {
  Bytes image = sceneryimage::makeExampleScenery();
  dir.write("AIRPORT_.sc1", image);
  // The rule turns AIRPORT_ into itself; then the input's own name is typed.
  RunResult r = runIn("AIRPORT_\nAIRPORT_\nOUT\n0\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  const std::string refused = "The output file would replace the input file.\n" + REPLACEMENT_QUESTION;
  EXPECT_EQ(r.out, NAME_QUESTION + refused + refused + QUIT_AT_ONCE + "OUT.sc1 deleted\n" + HIT_ANY_KEY_TO_CONTINUE);
  EXPECT_EQ(dir.read("AIRPORT_.sc1"), image);
}

TEST_F(ProgramFlow, OutputThatIsALinkToTheInputIsRefused) {
  // A hard link is a second name for the same file, so comparing names cannot reveal it. Emptying
  // FIELD_.sc1 would empty the input as well, which is why not even the overwrite question may
  // appear.
  ASSERT_EQ(link(dir.file("FIELD.sc1").c_str(), dir.file("FIELD_.sc1").c_str()), 0);
  RunResult r = runIn("FIELD\nOUT\n0\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(countOf(r.out, "would replace the input file"), 1);
  EXPECT_EQ(countOf(r.out, "overwrite"), 0);
  EXPECT_EQ(dir.read("FIELD.sc1"), sceneryimage::makeExampleScenery());
}

TEST_F(ProgramFlow, NamesWhosePathsWouldNotFitAreRefused) {
  if (testingWindowsProgram()) {
    GTEST_SKIP() << "the names hold a drive and backslashes, which make them a file name here but a path on Windows";
  }
  // 15 characters: both paths have 19, so it fits.
  dir.write("C:\\SC\\LONGNAMES.sc1", sceneryimage::makeExampleScenery());
  // The first name has 16 characters, 20 with .sc1, one over the limit. In the second the final S
  // gives way to the underscore instead of being followed by it, so the output path is no longer
  // than the input path.
  RunResult r = runIn("C:\\SC\\LONGNAME1X\nC:\\SC\\LONGNAMES\n0\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(countOf(r.out, "That name is too long"), 1);
  EXPECT_NE(r.out.find("C:\\SC\\LONGNAME_.sc1 deleted"), std::string::npos);
}

TEST_F(ProgramFlow, ALongReplacementNameIsRefused) {
  dir.write("FIELD_.sc1", Bytes{1});
  RunResult r = runIn("FIELD\nn\nABCDEFGHIJKLMNOP\nABCDEFGHIJKLMNO\n0\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(countOf(r.out, "That name is too long"), 1);
  EXPECT_NE(r.out.find("ABCDEFGHIJKLMNO.sc1 deleted"), std::string::npos);
}

TEST_F(ProgramFlow, ALineLongerThanTheBufferIsAskedAgain) {
  // The first line has 20 bytes. It must be discarded whole, or its tail would be taken as the
  // name and the second FIELD as a later answer.
  RunResult r = runIn("FIELDFIELDFIELDFIELD\nFIELD\n0\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(countOf(r.out, "longer than 19 bytes"), 1);
  EXPECT_NE(r.out.find("FIELD_.sc1 deleted"), std::string::npos);
}

// A letter outside ASCII is two of the 19 bytes, whatever it looks like on screen.
TEST_F(ProgramFlow, TheLimitsOfANameAndOfALineAreCountedInBytes) {
  const std::string letter = "\xc3\x89";  // E with an acute accent, in UTF-8
  auto letters = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += letter;
    return text;
  };
  struct Case {
    std::string typed;
    const char* refusal;
  };
  // The first name's 16 bytes pass the limit on a line and fail only once .sc1 makes them 20; the
  // second is stopped by the limit on the line itself. So the two cases meet different refusals.
  const Case cases[] = {
      {letters(8), "would have more than 19 bytes, \".sc1\" included"},  // 12 characters, 20 bytes
      {letters(10), "That line is longer than 19 bytes"},                // 10 characters, 20 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    RunResult r = runIn(c.typed + "\nFIELD\n0\n\n");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(countOf(r.out, c.refusal), 1);
    EXPECT_NE(r.out.find("FIELD_.sc1 deleted"), std::string::npos);
  }
}

TEST_F(ProgramFlow, EmptyNameMakesTheUnderscoreOutput) {
  dir.write(".sc1", sceneryimage::makeExampleScenery());
  RunResult r = runIn("\n0\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find("_.sc1 deleted"), std::string::npos);
}

TEST_F(ProgramFlow, ReadOnlyInputIsOnlyRead) {
  // For an ordinary user, opening this file for writing fails, so the complete edit below shows
  // that the input is opened for reading alone.
  chmod(dir.file("FIELD.sc1").c_str(), 0444);
  RunResult r = runIn("FIELD\n9\n3\ny\nE\n16\n10\n\n0\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.err, "\x1b[1m\x1b[0m\x1b[1m\x1b[0m\x1b[1m\x1b[0m");
  EXPECT_NE(r.out.find("FIELD_.sc1 written to disk"), std::string::npos);
  EXPECT_EQ(dir.read("FIELD.sc1"), sceneryimage::makeExampleScenery());
}

TEST_F(ProgramFlow, UncreatableOutputIsReported) {
  dir.write("FIELD_.sc1", Bytes{1});
  RunResult r = runIn("FIELD\nn\nNODIR/OUT\n\n");
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_EQ(r.err, "NODIR/OUT.sc1: No such file or directory\n");
  EXPECT_EQ(dir.read("FIELD_.sc1"), Bytes{1});
}

TEST_F(ProgramFlow, EmphasisedWordKeepsItsPlaceInAMergedTranscript) {
  RunOptions merged;
  merged.mergeStreams = true;
  RunResult r = runIn("FIELD\n0\n\n", merged);
  // The escapes go to standard error and the text to standard output, which is normally buffered
  // on a pipe. They land around the word only if the text is flushed before each of them.
  EXPECT_NE(r.out.find("\nWhat is the \x1b[1mtype\x1b[0m of object? (2-5, 7-9; 0 to quit)\n"), std::string::npos);
}

TEST_F(ProgramFlow, ReportFollowsWhatWasPrintedInAMergedTranscript) {
  RunOptions merged;
  merged.mergeStreams = true;
  RunResult r = runIn("NOPE\n\n", merged);
  EXPECT_EQ(r.out, NAME_QUESTION + "NOPE.sc1: No such file or directory\n");
}

// End of input at each question of the naming dialogue: nothing is created.
TEST_F(ProgramFlow, EndOfInputBeforeTheCopyEndsWithStatusOne) {
  // No script below answers "y", so this file has to survive all the runs and serves the whole
  // loop without being written again.
  dir.write("FIELD_.sc1", Bytes{7, 7});
  struct Case {
    const char* script;
    const char* where;
  } cases[] = {{"", "name"}, {"FIELD\n", "overwrite"}, {"FIELD\nn\n", "replacement name"}, {"FIELD\nn", "overwrite"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    RunResult r = runIn(c.script);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(dir.read("FIELD_.sc1"), (Bytes{7, 7}));
  }
  RunResult r = runIn("", RunOptions{.noInput = true});
  EXPECT_EQ(r.exitStatus, 1);
}

TEST_F(ProgramFlow, EndOfInputAtTheMenuFinishesAsQuitting) {
  // A name cut off by the end of input, without its newline, is still a name. The second run also
  // needs the first to have deleted the copy, or it would meet the overwrite question.
  for (const char* script : {"FIELD\n", "FIELD"}) {
    SCOPED_TRACE(script);
    RunResult r = runIn(script);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, NAME_QUESTION + QUIT_AT_ONCE + "FIELD_.sc1 deleted\n" + HIT_ANY_KEY_TO_CONTINUE);
    EXPECT_FALSE(dir.exists("FIELD_.sc1"));
  }
}

TEST_F(ProgramFlow, EndOfInputAfterAcceptedOverwriteKeepsTheCopy) {
  dir.write("FIELD_.sc1", Bytes{7, 7});
  // End of input at the menu counts as 0, but the accepted overwrite cost the user the old file,
  // so the unchanged copy stays.
  RunResult r = runIn("FIELD\ny");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(dir.read("FIELD_.sc1"), dir.read("FIELD.sc1"));
}

}  // namespace

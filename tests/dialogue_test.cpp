// Picking an object, its report and its size edit, run through pipes.
#include "support/fixtures.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

// Tests pipe a script of answers into the program, then check its output and the edited copy,
// FIELD_.sc1. A script needs a line for each question and each key wait, in order, or the later
// answers shift.
class Dialogue : public SceneryFolder {
 protected:
  Bytes input() { return dir.read("FIELD.sc1"); }
  Bytes output() { return dir.read("FIELD_.sc1"); }
  // Offsets inside building record 3 at which the copy differs from the input.
  std::vector<size_t> changesInBuilding3() {
    Bytes before = input();
    size_t at = recordPosition(before, 9, 3);
    std::vector<size_t> inRecord;
    // Differences outside the record stay in the list: one before it wraps to a huge size_t, one
    // after it lies past the record's length. Matching exact offsets therefore also proves that no
    // other byte changed.
    for (size_t offset : differingOffsets(before, output())) inRecord.push_back(offset - at);
    return inRecord;
  }
};

const std::string BUILDING_3 =
    "Coordinates for Building type, object 3, are 16383.2501: 16385.5001\n"
    "Building type: Coniferous tree\n";
const std::string FINISH_KEPT = "FIELD_.sc1 written to disk\n" + HIT_ANY_KEY_TO_CONTINUE;
const std::string FINISH_DELETED = "FIELD_.sc1 deleted\n" + HIT_ANY_KEY_TO_CONTINUE;

// After the range of 10, the empty line ends the key wait, 0 quits and the last empty line ends
// the final wait. The "y" after the confirm question is the program's echo of the answer.
TEST_F(Dialogue, TypicalEnlargementRewritesOnlyScaleCodeAndRange) {
  RunResult r = runIn("FIELD\n9\n3\ny\nE\n16\n10\n\n0\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, NAME_QUESTION + MENU + TYPE_QUESTION + NUMBER_QUESTION + BUILDING_3 + CONFIRM_QUESTION + "y" +
                       EDIT_QUESTION + ENLARGE_QUESTION + RANGE_QUESTION +
                       "Object type 9, number 3 successfully enlarged\n" + HIT_ANY_KEY + MENU + TYPE_QUESTION +
                       FINISH_KEPT);
  EXPECT_EQ(changesInBuilding3(), (std::vector<size_t>{7, 8, 18}));
  Bytes copy = output();
  size_t at = recordPosition(copy, 9, 3);
  EXPECT_EQ(copy[at + 7], 72);
  EXPECT_EQ(copy[at + 8], 0);
  EXPECT_EQ(copy[at + 18], 6);
}

// Factor 1 is code 4, and each further factor of four moves it by one: enlarging by 64 gives 4 + 3
// = 7, reducing by 16 gives 4 - 2 = 2. The expected ranges fit 7.23 units per mile, rounded down:
// 100 gives 723 and 9064 gives 65532, while 9065 would pass 65535.
TEST_F(Dialogue, ScaleCodeAndRangeFollowTheFactorAndMiles) {
  struct Case {
    const char* edit;
    uint8_t scaleCode;
    uint16_t range;  // the record's own range when the edit leaves it
    const char* message;
  } cases[] = {
      {"E\n64\n10\n", 7, 72, "successfully enlarged"},
      {"e\n256\n1\n", 8, 7, "successfully enlarged"},
      {"E\n1\n9064\n", 4, 65532, "successfully enlarged"},
      // Only 1 to 9064 nm fit the field; anything else, however many digits, asks again.
      {"E\n4\n0\nabc\n-10\n9065\n10000\n65546\n9999999999999999999\n100\n", 5, 723, "successfully enlarged"},
      {"R\n16\n", 2, sceneryimage::INITIAL_RANGE, "successfully reduced"},
      {"r\n64\n", 1, sceneryimage::INITIAL_RANGE, "successfully reduced"},
      {"R\n4\n", 3, sceneryimage::INITIAL_RANGE, "successfully reduced"},
      {"R\n1\n", 4, sceneryimage::INITIAL_RANGE, "successfully reduced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    RunResult r = runIn(std::string("FIELD\n9\n3\ny\n") + c.edit + "\n0\n\n", {}, false);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(countOf(r.out, c.message), 1);
    EXPECT_NE(r.out.find(FINISH_KEPT), std::string::npos);
    Bytes copy = output();
    size_t at = recordPosition(copy, 9, 3);
    EXPECT_EQ(copy[at + 18], c.scaleCode);
    EXPECT_EQ(copy[at + 7] | copy[at + 8] << 8, c.range);
  }
}

// Each refused answer brings its question back once, so the count is the refused answers plus one.
// 256 is refused for reducing, though enlarging takes it. 65546 must not wrap to 10 and pass as a
// range.
TEST_F(Dialogue, FactorQuestionsAskAgainUntilAnOfferedFactor) {
  struct Case {
    const char* edit;
    const std::string& question;
    int asked;
  } cases[] = {
      {"E\n2\n0\n128\n64\n5\n", ENLARGE_QUESTION, 4},
      {"R\n256\n2\n16\n", REDUCE_QUESTION, 3},
      {"E\n1\n5\n", ENLARGE_QUESTION, 1},
      {"E\n16\n0\n0\n3\n", RANGE_QUESTION, 3},
      {"E\n4\n0\nabc\n-10\n9065\n10000\n65546\n9999999999999999999\n100\n", RANGE_QUESTION, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edit);
    RunResult r = runIn(std::string("FIELD\n9\n3\ny\n") + c.edit + "\n0\n\n", {}, false);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(countOf(r.out, c.question), c.asked);
  }
}

// q, x and an empty line at the edit question leave the record alone, as does n at the confirm
// question. With no edit made, the copy is deleted at the finish.
TEST_F(Dialogue, NoChangeWithoutAnEditChoice) {
  for (const char* script : {"FIELD\n9\n3\ny\nq\n\n0\n\n", "FIELD\n9\n3\ny\nx\n\n0\n\n", "FIELD\n9\n3\ny\n\n\n0\n\n",
                             "FIELD\n9\n3\nn\n\n0\n\n", "FIELD\n9\n3\nN\n\n0\n\n"}) {
    SCOPED_TRACE(script);
    RunResult r = runIn(script);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(countOf(r.out, "successfully"), 0);
    EXPECT_NE(r.out.find(FINISH_DELETED), std::string::npos);
  }
}

TEST_F(Dialogue, LibraryObjectIsShownRefusedAndLeftAlone) {
  RunOptions merged;
  // The bold escape codes do not go to the output stream, so only merged streams show them in
  // order with the text around them.
  merged.mergeStreams = true;
  RunResult r = runIn("FIELD\n9\n4\n\n\n0\n\n", merged);
  EXPECT_EQ(r.exitStatus, 0);
  const std::string refusal =
      "Coordinates for Building type, object 4, are 16383.0001: 16386.0001\n"
      "Building type: Automobile\n"
      "\x1b[1m\nThis is a KERVO library object, or a regular object modified in KERVO.\n"
      "It cannot be changed.\n\x1b[0m"
      "Hit any key to continue.\n" +
      HIT_ANY_KEY;
  EXPECT_NE(r.out.find(refusal), std::string::npos) << r.out;
  EXPECT_EQ(countOf(r.out, "Is this the object"), 0);
  EXPECT_NE(r.out.find(FINISH_DELETED), std::string::npos);

  // Kept after an accepted overwrite, the copy shows the record written back as it was.
  dir.write("FIELD_.sc1", Bytes{1});
  // The first y accepts overwriting the one-byte file; the copy then stays even without an edit,
  // so its bytes can be compared.
  runIn("FIELD\ny\n9\n4\n\n\n0\n\n");
  EXPECT_EQ(output(), input());
}

// The tag is recognised in a type 7 record of 36 bytes too, not just in buildings.
TEST_F(Dialogue, LibraryTagOnAMountainIncludesTheLowByteOfPositionB) {
  Bytes image = sceneryimage::makeScenery(
      {{7, {sceneryimage::makeRecord(7, {.length = 36, .positionB = 0x00010000, .libraryTag = true})}}});
  dir.write("HILL.sc1", image);
  RunResult r = runIn("HILL\n7\n1\n\n\n0\n\n");
  EXPECT_EQ(countOf(r.out, "It cannot be changed."), 1);
  EXPECT_NE(r.out.find("are 16385.0001: 16384.0001"), std::string::npos);
}

// 6, 1, 12 and -3 are each refused, so the question appears five times and 0 answers the fifth.
TEST_F(Dialogue, TypeQuestionAsksAgainWithoutTheMenu) {
  RunResult r = runIn("FIELD\n6\n1\n12\n-3\n0\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, NAME_QUESTION + MENU + TYPE_QUESTION + TYPE_QUESTION + TYPE_QUESTION + TYPE_QUESTION +
                       TYPE_QUESTION + FINISH_DELETED);
}

// A word parses as 0, the answer that quits.
TEST_F(Dialogue, AWordAtTheTypeQuestionQuits) {
  RunResult r = runIn("FIELD\nquit\n\n");
  EXPECT_EQ(r.out, NAME_QUESTION + MENU + TYPE_QUESTION + FINISH_DELETED);
}

// An impossible number is not asked again: 0 and -3 get the same report as 6 and 9, and then the
// menu returns.
TEST_F(Dialogue, MissingObjectIsReportedWithTheInputName) {
  struct Case {
    const char* number;
    const char* message;
  } cases[] = {
      {"9", "There is no object 9 of type Building in file FIELD.sc1\n"},
      {"0", "There is no object 0 of type Building in file FIELD.sc1\n"},
      {"-3", "There is no object -3 of type Building in file FIELD.sc1\n"},
      {"6", "There is no object 6 of type Building in file FIELD.sc1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    RunResult r = runIn(std::string("FIELD\n9\n") + c.number + "\n\n0\n\n");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, NAME_QUESTION + MENU + TYPE_QUESTION + NUMBER_QUESTION + c.message + HIT_ANY_KEY_TO_CONTINUE +
                         MENU + TYPE_QUESTION + FINISH_DELETED);
  }
  RunResult empty = runIn("FIELD\n3\n1\n\n0\n\n");
  EXPECT_NE(empty.out.find("There is no object 1 of type River in file FIELD.sc1\n"), std::string::npos);
}

// Building 1 is reduced by 4, then object 2 of type 2 enlarged by 16, in one run. The ScaleCode is
// at offset 18 in a building but at 10 in type 2.
TEST_F(Dialogue, EachPassStartsAgainAndLaterEditsAddUp) {
  RunResult r = runIn("FIELD\n9\n1\ny\nR\n4\n\n2\n2\ny\nE\n16\n5\n\n0\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  Bytes copy = output();
  EXPECT_EQ(copy[recordPosition(copy, 9, 1) + 18], 3);
  EXPECT_EQ(copy[recordPosition(copy, 2, 2) + 10], 6);
  EXPECT_EQ(differingOffsets(input(), copy).size(), 4u);  // one ScaleCode, one ScaleCode and a range
}

// End of input at each question of the editing dialogue: the run finishes, and a
// record is changed only by an edit that was completed.
TEST_F(Dialogue, EndOfInputAtEachQuestionFinishesWithoutHalfAnEdit) {
  // End of input counts as 0 at the number question, hence the report about object 0. An edit is
  // complete with its last answer, the range when enlarging and the factor when reducing, even if
  // that line has no line end; the key waits and the quit may be missing.
  struct Case {
    const char* script;
    bool kept;
    const char* expected;
  } cases[] = {
      {"FIELD\n9\n", false, "There is no object 0 of type Building"},
      {"FIELD\n9\n3\n", false, CONFIRM_QUESTION.c_str()},
      {"FIELD\n9\n3\ny\n", false, EDIT_QUESTION.c_str()},
      {"FIELD\n9\n3\ny\nE\n", false, ENLARGE_QUESTION.c_str()},
      {"FIELD\n9\n3\ny\nE\n16\n", false, RANGE_QUESTION.c_str()},
      {"FIELD\n9\n3\ny\nR\n", false, REDUCE_QUESTION.c_str()},
      {"FIELD\n9\n3\ny\nE\n16\n10\n", true, "successfully enlarged"},
      {"FIELD\n9\n3\ny\nR\n4", true, "successfully reduced"},
      {"FIELD\n9\n4\n", false, "It cannot be changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    RunResult r = runIn(c.script, {}, false);
    // A question repeated at end of input would go on forever, and this is where that would show.
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.out.find(c.expected), std::string::npos);
    EXPECT_NE(r.out.find(c.kept ? FINISH_KEPT : FINISH_DELETED), std::string::npos);
    if (c.kept) {
      EXPECT_EQ(differingOffsets(input(), output()).empty(), false);
    } else {
      EXPECT_FALSE(dir.exists("FIELD_.sc1"));
    }
  }
}

// Input ends at the range question, after the factor was accepted. The overwritten copy is kept,
// so its bytes can show that the factor alone changed nothing.
TEST_F(Dialogue, EndOfInputAfterOverwriteLeavesAnAbandonedEditUnwritten) {
  dir.write("FIELD_.sc1", Bytes{1});
  RunResult r = runIn("FIELD\ny\n9\n3\ny\nE\n64\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(output(), input());
}

}  // namespace

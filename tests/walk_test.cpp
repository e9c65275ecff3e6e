// The walk over a section, on files built for each case.
#include <cstdlib>
#include <sstream>

#include "support/fixtures.h"
#include "support/strace.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;
using sceneryimage::makeRecord;

// Drives the program through its dialogue. A case builds a file image in memory, runOn writes it
// out and runs the program with scripted answers, and the case then checks the screen text, the
// exit status and the bytes of WALK_.sc1. The edits land in that copy, so the image a case still
// holds serves as the record of how things were before.
class Walk : public SceneryFolder {
 protected:
  // Writes image as WALK.sc1, accepts overwriting, and runs the script after the name.
  RunResult runOn(const Bytes& image, const std::string& script) {
    dir.write("WALK.sc1", image);
    // The one byte makes an earlier copy exist, so the program asks about overwriting and the "y"
    // in the script has a question to answer. Without this file the "y" would be taken as the
    // answer to the next question and shift the rest of the script.
    dir.write("WALK_.sc1", Bytes{0});
    return runIn("WALK\ny\n" + script);
  }
  // Holds the result of the latest runOn. A case that runs the program twice has to read it before
  // the second run if it wants the first result.
  Bytes copy() { return dir.read("WALK_.sc1"); }
};

// The directory starts at byte 8 and has two bytes for each type, low byte first, with types
// counted from 1. Type 2 therefore sits at bytes 10 and 11, and an offset of 0x8F9C is stored as
// 9C 8F. Offsets must fit 16 bits, since higher bits are dropped.
void setSectionOffset(Bytes& image, int type, size_t offset) {
  image[8 + 2 * static_cast<size_t>(type - 1)] = static_cast<uint8_t>(offset & 0xFF);
  image[9 + 2 * static_cast<size_t>(type - 1)] = static_cast<uint8_t>(offset >> 8);
}

// Each 65536 in positionA adds one to the second coordinate shown: 0 appears as 16384.0001 and
// 65536 as 16385.0001. Cases give their polygons different values so that the output tells which
// record the walk reached.
Bytes polygon(int32_t positionA, uint16_t length = 30) {
  return makeRecord(2, {.length = length, .positionA = positionA});
}

// The answers after an object number: yes, this is the object; reduce; by 4; and Enter to get back
// to the menu. On the records used here this leaves a scale code of 3, which the cases look for in
// the copy.
const std::string REDUCE_FIRST_BY_4 = "y\nR\n4\n\n";

TEST_F(Walk, SectionBeyondTheEndOfTheFileHoldsNoObjects) {
  Bytes image = sceneryimage::makeScenery({{2, {polygon(0)}}});
  // Ten bytes past the end, so there is not even a marker to read at the section's start. That has
  // to count as an empty section, not as a read error, hence the exit status of 0.
  setSectionOffset(image, 2, image.size() + 10);
  RunResult r = runOn(image, "2\n1\n\n0\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find("There is no object 1 of type Polygon in file WALK.sc1"), std::string::npos);
}

TEST_F(Walk, StopsAtTheFirstByteThatIsNoMarker) {
  Bytes image = sceneryimage::makeScenery({{2, {polygon(0)}}});
  // A well-formed polygon, so the zero byte in front of it is the one thing that keeps it from
  // being counted as object 2.
  Bytes later = polygon(65536);
  image.insert(image.end(), later.begin(), later.end());  // after the section's zero byte
  RunResult r = runOn(image, "2\n2\n\n0\n\n");
  EXPECT_NE(r.out.find("There is no object 2 of type Polygon"), std::string::npos);
}

TEST_F(Walk, RunsOnIntoASectionThatFollowsWithoutAGap) {
  Bytes image =
      sceneryimage::makeScenery({{2, {polygon(0)}}, {3, {makeRecord(3, {.length = 30, .positionA = 65536})}}});
  // The byte before section 3 is the zero that closes section 2. Erasing it moves the River record
  // down to that very position, so the walk meets a marker where it would have stopped, and the
  // directory entry of type 3 has to move down by one with it.
  size_t gap = sceneryimage::sectionOffset(image, 3) - 1;
  image.erase(image.begin() + static_cast<long>(gap));
  setSectionOffset(image, 3, gap);
  RunResult r = runOn(image, "2\n2\n" + REDUCE_FIRST_BY_4 + "0\n\n");
  EXPECT_NE(r.out.find("Coordinates for Polygon type, object 2, are 16384.0001: 16385.0001"), std::string::npos);
  EXPECT_EQ(copy()[gap + 10], 3);  // the River record's ScaleCode, reached as Polygon 2
}

TEST_F(Walk, WantedRecordLastInTheFileIsHandled) {
  Bytes image = sceneryimage::makeScenery({{2, {polygon(0), polygon(65536)}}});
  image.pop_back();  // the file ends with the record
  RunResult r = runOn(image, "2\n2\n" + REDUCE_FIRST_BY_4 + "0\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  // Three pairs of the terminal codes for bold on and off, compared exactly, so that any error
  // text beside them fails the case. A file that ends right where the next marker would be is a
  // regular end of the section.
  EXPECT_EQ(r.err, "\x1b[1m\x1b[0m\x1b[1m\x1b[0m\x1b[1m\x1b[0m");
  EXPECT_EQ(copy()[recordPosition(image, 2, 2) + 10], 3);
}

// Once the wanted record is changed, the walk still looks at the next one. Both tails start a
// record of 0x28, that is 40, bytes: the first breaks off within the two length bytes, the second
// after 6 of the 40. The run fails with status 255, but the edit must already be in the copy.
TEST_F(Walk, CutOffRecordAfterTheWantedOneEndsTheRunAfterTheWriteBack) {
  struct Case {
    const char* what;
    Bytes tail;
  } cases[] = {
      {"length cut off", {0x3E, 0x28}},
      {"body cut off", {0x3E, 0x28, 0x00, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = sceneryimage::makeScenery({{2, {polygon(0)}}});
    image.pop_back();
    image.insert(image.end(), c.tail.begin(), c.tail.end());
    RunResult r = runOn(image, "2\n1\n" + REDUCE_FIRST_BY_4 + "0\n\n");
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_NE(r.out.find("successfully reduced"), std::string::npos);
    EXPECT_NE(r.err.find("Read error:: the file ended too early\n"), std::string::npos);
    EXPECT_EQ(copy()[recordPosition(image, 2, 1) + 10], 3);
  }
}

// Lengths are unsigned 16-bit values. Read as signed, 0x8000 would be -32768 and 0xFFF0 would be
// -16, and the walk would step backwards. Object 2 is found only if the first length is right, and
// the answer for object 4 only if the third is.
TEST_F(Walk, LengthOfHalfTheRangeOrMoreStepsForward) {
  Bytes image = sceneryimage::makeScenery({{2, {polygon(0, 0x8000), polygon(65536 * 3), polygon(65536, 0xFFF0)}}});
  RunResult r = runOn(image, "2\n2\nn\n\n2\n4\n\n0\n\n");
  EXPECT_NE(r.out.find("Coordinates for Polygon type, object 2, are 16384.0001: 16387.0001"), std::string::npos);
  EXPECT_NE(r.out.find("There is no object 4 of type Polygon"), std::string::npos);
}

TEST_F(Walk, DirectoryValueOfHalfTheRangeOrMoreIsAForwardOffset) {
  Bytes image = sceneryimage::makeScenery({});
  image.resize(0x9000, 0);
  Bytes record = polygon(65536 * 2);
  // The record starts at 36764, or 0x8F9C, which would be negative as a signed 16-bit value. Of
  // the 100 bytes left in the file it takes 30, and the zeros after it end the section.
  std::copy(record.begin(), record.end(), image.begin() + 0x9000 - 100);
  setSectionOffset(image, 2, 0x9000 - 100);
  RunResult r = runOn(image, "2\n1\nn\n\n0\n\n");
  EXPECT_NE(r.out.find("Coordinates for Polygon type, object 1, are 16384.0001: 16386.0001"), std::string::npos);
}

// A record's length counts its own marker and two length bytes, so anything below 3 cannot lead to
// a next record. A length of 0 would hold the walk at the same position forever, which is what the
// timeout check is for. The damaged record is tried both as the wanted object and as one to be
// passed on the way to object 2.
TEST_F(Walk, RecordThatCannotBeSteppedOverIsReportedAsDamaged) {
  for (int length : {0, 1, 2}) {
    for (int wanted : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", object " << wanted);
      Bytes damaged = {0x3E, static_cast<uint8_t>(length), 0x00};
      Bytes image = sceneryimage::makeScenery({{2, {damaged, polygon(0)}}});
      RunResult r = runOn(image, "2\n" + std::to_string(wanted) + "\n\n0\n\n");
      EXPECT_EQ(r.exitStatus, 0);
      EXPECT_FALSE(r.timedOut);
      std::string position = std::to_string(sceneryimage::sectionOffset(image, 2));
      EXPECT_NE(r.out.find("The Polygon section is damaged: its record at file position " + position +
                           " gives a length of " + std::to_string(length) + " bytes,"),
                std::string::npos);
      // The message is followed by the key prompt and the menu, so one damaged section does not
      // end the session.
      EXPECT_NE(r.out.find(HIT_ANY_KEY_TO_CONTINUE + MENU), std::string::npos);
      EXPECT_EQ(countOf(r.out, "There is no object"), 0);
      EXPECT_EQ(copy(), image);
    }
  }
}

// Unlike a record cut off by the end of the file, a bad length right after the wanted record is
// neither reported nor a failure, because no further object is needed.
TEST_F(Walk, DamagedRecordAfterTheWantedOneDoesNotStopTheEdit) {
  Bytes image = sceneryimage::makeScenery({{2, {polygon(0), Bytes{0x3E, 0x00, 0x00}}}});
  RunResult r = runOn(image, "2\n1\n" + REDUCE_FIRST_BY_4 + "0\n\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(countOf(r.out, "damaged"), 0);
  EXPECT_EQ(copy()[recordPosition(image, 2, 1) + 10], 3);
}

TEST_F(Walk, RecordTooShortForItsFieldsIsShownButNotChanged) {
  struct Case {
    int type;
    uint16_t length;
    const char* shown;  // what the record still holds, or "" for nothing
  } cases[] = {
      {9, 30, "Building type: Rectangular flat roof\n"},
      {9, 12, ""},
      {2, 25, "Coordinates for Polygon type, object 1, are 16384.0001: 16384.0001\n"},
      {7, 28, ""},
      {8, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", length " << c.length);
    Bytes image = sceneryimage::makeScenery({{c.type, {makeRecord(c.type, {.length = c.length})}}});
    // The script holds the answers of a whole enlargement. If the program did ask about the
    // object, it would go through with the edit, and the checks on the question and on the copy
    // would both catch it.
    RunResult r = runOn(image, std::to_string(c.type) + "\n1\ny\nE\n4\n10\n\n0\n\n");
    EXPECT_EQ(r.exitStatus, 0);
    // One joined string, so nothing else may be printed between the question and the refusal. A
    // Building record of 30 bytes still shows its kind but no coordinates, while a Polygon record
    // of 25 bytes still shows its coordinates.
    EXPECT_NE(r.out.find(NUMBER_QUESTION + c.shown + "Object 1 of type"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("cannot be changed: its record has only " + std::to_string(c.length) + " bytes"),
              std::string::npos);
    EXPECT_EQ(countOf(r.out, "Is this the object"), 0);
    EXPECT_EQ(copy(), image);
  }
}

TEST_F(Walk, BuildingKindOutsideTheTableIsShownAsUnknown) {
  // The kind is a signed byte: -7 has to be shown as -7, not as 249, and must not be used as an
  // index into the table.
  for (int kind : {0, 1, 50, -7}) {
    SCOPED_TRACE(kind);
    Bytes image = sceneryimage::makeScenery({{9, {makeRecord(9, {.buildingKind = static_cast<int8_t>(kind)})}}});
    RunResult r = runOn(image, "9\n1\nn\n\n0\n\n");
    EXPECT_NE(r.out.find("Building type: unknown (kind code " + std::to_string(kind) + ")\n"), std::string::npos);
  }
}

// A Building section far longer than one read from the file, of records whose
// length divides no block size, so that records straddle every read's edge.
class LongSection : public Walk {
 protected:
  static constexpr int COUNT = 700;
  static constexpr uint16_t LENGTH = 997;

  static Bytes image() {
    std::vector<Bytes> buildings;
    for (int i = 1; i <= COUNT; ++i) {
      // The first position repeats after 100 records, but the second differs for each one, so no
      // two buildings are alike.
      buildings.push_back(makeRecord(9, {.length = LENGTH, .positionA = 65536 * (i % 100), .positionB = i * 4}));
    }
    return sceneryimage::makeScenery({{9, buildings}});
  }

  // The number of the record that holds the byte that lies bytes into the section.
  static int recordHolding(size_t bytes) { return static_cast<int>(bytes / LENGTH) + 1; }
};

TEST_F(LongSection, AnyRecordIsFoundAndOnlyItsFieldsChange) {
  // These are records 263, 264, 526 and 700: the ones lying across the 256 KiB and 512 KiB marks,
  // the one just after the first mark, and the last.
  const int numbers[] = {recordHolding(256 * 1024), recordHolding(256 * 1024) + 1, recordHolding(512 * 1024), COUNT};
  for (int number : numbers) {
    SCOPED_TRACE(number);
    Bytes input = image();
    RunResult r = runOn(input, "9\n" + std::to_string(number) + "\ny\nE\n16\n10\n\n0\n\n");
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.out.find("Building type, object " + std::to_string(number) + ", are"), std::string::npos);
    size_t at = recordPosition(input, 9, number);
    // The exact list proves both that the three fields were written and that no other byte moved,
    // which a wrong position after a refilled buffer would show.
    EXPECT_EQ(differingOffsets(input, copy()), (std::vector<size_t>{at + 7, at + 8, at + 18}));
  }
}

TEST_F(LongSection, RecordCutOffAcrossAReadsEdgeIsAReadErrorOnceTheWalkReachesIt) {
  Bytes input = image();
  int cut = recordHolding(256 * 1024);
  // The file ends 10 bytes past the 256 KiB mark, which leaves record 263 with 940 of its 997
  // bytes.
  input.resize(sceneryimage::sectionOffset(input, 9) + 256 * 1024 + 10);
  // Object 261 is followed by the complete record 262, and the walk goes no further, so the cut
  // goes unnoticed. Object 262 is followed by the cut record itself, and the second run fails.
  RunResult r = runOn(input, "9\n" + std::to_string(cut - 2) + "\ny\nR\n4\n\n0\n\n");
  EXPECT_EQ(r.exitStatus, 0) << r.err;

  r = runOn(input, "9\n" + std::to_string(cut - 1) + "\ny\nR\n4\n\n0\n\n");
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_TRUE(r.err.ends_with("Read error:: the file ended too early\n")) << r.err;
  EXPECT_EQ(copy()[recordPosition(input, 9, cut - 1) + 18], 3);  // written back before the walk went on
}

TEST_F(LongSection, ListShowsEveryRecord) {
  dir.write("LONG.sc1", image());
  RunResult r = run({SC1RESIZE_BINARY, "--list", "LONG"}, "", {.cwd = dir.path()});
  EXPECT_EQ(r.exitStatus, 0);
  for (int number : {1, recordHolding(256 * 1024), COUNT}) {
    EXPECT_NE(r.out.find("  object " + std::to_string(number) + ": "), std::string::npos) << number;
  }
  EXPECT_EQ(r.out.find("  object " + std::to_string(COUNT + 1) + ": "), std::string::npos);
}

// Buildings far longer than a header read, of a length that divides no read's
// size, whose second coordinate tells their number.
class LongRecords : public Walk {
 protected:
  static constexpr int COUNT = 200;
  static constexpr uint16_t LENGTH = 60001;

  static Bytes image() { return section(std::vector<uint16_t>(COUNT, LENGTH)); }

  // Buildings of the lengths given, numbered from 1.
  static Bytes section(const std::vector<uint16_t>& lengths) {
    std::vector<Bytes> buildings;
    for (size_t i = 0; i < lengths.size(); ++i) {
      buildings.push_back(makeRecord(9, {.length = lengths[i], .positionA = 65536 * static_cast<int32_t>(i + 1)}));
    }
    return sceneryimage::makeScenery({{9, buildings}});
  }

  // The coordinates of building number, as shown.
  static std::string coordinates(int number) { return "16384.0001: " + std::to_string(16384 + number) + ".0001"; }

  static std::string coordinatesOf(int number) {
    return "Coordinates for Building type, object " + std::to_string(number) + ", are " + coordinates(number) + "\n";
  }

  // Enlarges building number of input and checks that only its fields changed.
  void expectEnlarged(const Bytes& input, int number) {
    RunResult r = runOn(input, "9\n" + std::to_string(number) + "\ny\nE\n16\n10\n\n0\n\n");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find(coordinatesOf(number)), std::string::npos);
    size_t at = recordPosition(input, 9, number);
    EXPECT_EQ(differingOffsets(input, copy()), (std::vector<size_t>{at + 7, at + 8, at + 18}));
  }
};

TEST_F(LongRecords, AnyRecordIsFoundAndOnlyItsFieldsChange) {
  // With 60001 bytes each, the fifth record starts at 240004 and ends past 262144, so a 256 KiB
  // read breaks off inside it. Objects 4, 5 and 6 lie on either side of that change.
  Bytes input = image();
  // The first read reaches into the fifth; the rest are met one header at a time.
  for (int number : {1, 4, 5, 6, 100, COUNT}) {
    SCOPED_TRACE(number);
    expectEnlarged(input, number);
  }
}

TEST_F(LongRecords, RecordsOfEveryLengthMixedAreFound) {
  // Long and short ones in turn, either side of the length from which the walk
  // reads headers alone.
  const uint16_t cycle[] = {50001, 40, 61234, 45, 45, 20000, 16383, 16384, 997, 4095, 4096, 8000, 0xFFFF};
  std::vector<uint16_t> lengths;
  for (int round = 0; round < 8; ++round) lengths.insert(lengths.end(), std::begin(cycle), std::end(cycle));
  Bytes input = section(lengths);
  for (int number = 1; number <= 12; ++number) {
    SCOPED_TRACE(number);
    expectEnlarged(input, number);
  }
  expectEnlarged(input, static_cast<int>(lengths.size()));

  dir.write("MIXED.sc1", input);
  RunResult r = run({SC1RESIZE_BINARY, "--list", "MIXED"}, "", {.cwd = dir.path()});
  EXPECT_EQ(r.exitStatus, 0);
  for (int number = 1; number <= static_cast<int>(lengths.size()); ++number) {
    EXPECT_NE(r.out.find("  object " + std::to_string(number) + ": " + coordinates(number) + "  "), std::string::npos)
        << number;
  }
}

TEST_F(LongRecords, CutOffRecordIsAReadErrorOnceTheWalkReachesIt) {
  constexpr int WANTED = 50;
  struct Case {
    const char* what;
    int cutRecord;     // the record the file ends in
    size_t bytesInto;  // how much of it is left
    bool edited;       // whether the wanted one was written back first
  } cases[] = {
      {"one before the wanted one", WANTED - 1, 30000, false},
      {"the wanted one", WANTED, 30000, false},
      {"the wanted one, one byte short", WANTED, LENGTH - 1, false},
      {"the one after the wanted one", WANTED + 1, 30000, true},
      {"the one after the wanted one, in its length", WANTED + 1, 2, true},
  };
  const Bytes whole = image();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Keeps everything up to the start of the cut record and then bytesInto more. With LENGTH - 1
    // just the last byte is missing, and with 2 the record stops after its marker and the first
    // half of its length.
    Bytes input(whole.begin(), whole.begin() + static_cast<long>(recordPosition(whole, 9, c.cutRecord) + c.bytesInto));
    RunResult r = runOn(input, "9\n" + std::to_string(WANTED) + "\ny\nE\n16\n10\n\n0\n\n");
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_TRUE(r.err.ends_with("Read error:: the file ended too early\n")) << r.err;
    EXPECT_EQ(countOf(r.out, "successfully enlarged"), c.edited ? 1 : 0);
    EXPECT_EQ(countOf(r.out, "Coordinates for"), c.edited ? 1 : 0);
    // Without an edit the copy must equal the shortened input, so a failed walk leaves no partial
    // change behind. With one, the three bytes below are what a factor of 16 and a range of 10 put
    // into these records.
    Bytes expected = input;
    if (c.edited) {
      size_t at = recordPosition(input, 9, WANTED);
      expected[at + 7] = 72;
      expected[at + 8] = 0;
      expected[at + 18] = 6;
    }
    EXPECT_EQ(copy(), expected);
  }
}

TEST_F(LongRecords, ListShowsEveryRecordAndACutOffLastOneIsAReadError) {
  Bytes input = image();
  input.resize(input.size() - 100);
  dir.write("LONG.sc1", input);
  RunResult r = run({SC1RESIZE_BINARY, "--list", "LONG"}, "", {.cwd = dir.path()});
  EXPECT_EQ(r.exitStatus, 255);
  // Where it ends is told in the bytes of a large file too.
  const size_t last = recordPosition(image(), 9, COUNT);
  EXPECT_TRUE(r.err.ends_with("LONG.sc1: Read error: the file ended too early: it is " + std::to_string(input.size()) +
                              " bytes long, and the record of 9:" + std::to_string(COUNT) + " Building at offset " +
                              std::to_string(last) + " runs to " + std::to_string(last + LENGTH) + "\n"))
      << r.err;
  for (int number = 1; number < COUNT; ++number) {
    EXPECT_EQ(countOf(r.out, "  object " + std::to_string(number) + ": "), 1) << number;
  }
  EXPECT_EQ(countOf(r.out, "  object " + std::to_string(COUNT) + ": "), 0);
}

// The read calls made on one file and the bytes they brought, from a trace.
struct Reads {
  int calls = 0;
  size_t bytes = 0;
};

// Takes the count from the result at the end of a trace line: a line ending in "= 4096" adds 4096
// bytes. A failed call gives -1 and the end of the file gives 0; both count as calls but add no
// bytes.
Reads readsIn(const Bytes& trace) {
  Reads reads;
  std::istringstream lines(std::string(trace.begin(), trace.end()));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("read(") && !line.starts_with("pread64(")) continue;
    ++reads.calls;
    // The search runs from the end of the line because the quoted data earlier in it may contain
    // "= " too.
    long long got = std::atoll(line.c_str() + line.rfind("= ") + 2);
    if (got > 0) reads.bytes += static_cast<size_t>(got);
  }
  return reads;
}

// How much the walk reads grows with the records it passes, not with their bytes:
// headers alone where records are long, whole windows of short ones.
TEST_F(LongRecords, ReadsGrowWithTheRecordsPassedAndNotWithTheirBytes) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  constexpr size_t WINDOW = 256 * 1024;
  constexpr int SHORT_COUNT = 700;
  constexpr uint16_t SHORT_LENGTH = 997;
  const Bytes longRecords = image();
  const Bytes shortRecords = section(std::vector<uint16_t>(SHORT_COUNT, SHORT_LENGTH));
  struct Case {
    const char* what;
    const Bytes& image;
    std::vector<std::string> arguments;
    std::string script;
    std::string traced;  // the file whose reads are counted
    int maxCalls;
    size_t maxBytes;
  } cases[] = {
      // One window first, then one small read for each header, and the last
      // record: a twentieth of the section's bytes.
      {"to the last of long records",
       longRecords,
       {},
       "WALK\ny\n9\n200\nn\n\n0\n\n",
       "WALK_.sc1",
       COUNT + 6,
       WINDOW + COUNT * 1024 + LENGTH + 8192},
      {"to the last of short records",
       shortRecords,
       {},
       "WALK\ny\n9\n700\nn\n\n0\n\n",
       "WALK_.sc1",
       static_cast<int>(SHORT_COUNT * SHORT_LENGTH / WINDOW) + 6,
       SHORT_COUNT * SHORT_LENGTH + WINDOW + 8192},
      // Every record is read whole, and the next header with it; each of the
      // six empty sections takes a read of its own.
      {"listing long records",
       longRecords,
       {"--list", "WALK"},
       "",
       "WALK.sc1",
       COUNT + 10,
       COUNT * (LENGTH + 512) + 8 * WINDOW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("WALK.sc1", c.image);
    dir.write("WALK_.sc1", Bytes{0});
    // The trace is limited to one file by its path, with links in the folder's name resolved
    // first, so that reads of libraries or other files do not count. Leak detection is switched
    // off because LeakSanitizer does not work under ptrace, which strace uses.
    std::vector<std::string> argv = {findStrace(),
                                     "-qq",
                                     "-o",
                                     dir.file("trace.txt"),
                                     "-e",
                                     "trace=read,pread64",
                                     "-E",
                                     "ASAN_OPTIONS=detect_leaks=0",
                                     "-P",
                                     realPath(dir.path()) + "/" + c.traced,
                                     SC1RESIZE_BINARY};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    RunResult r = run(argv, c.script, {.cwd = dir.path()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    Reads reads = readsIn(dir.read("trace.txt"));
    // An empty trace would satisfy both upper limits, so this makes sure that the path matched and
    // reads were seen.
    EXPECT_GT(reads.calls, 0);
    EXPECT_LE(reads.calls, c.maxCalls);
    EXPECT_LE(reads.bytes, c.maxBytes);
  }
}

}  // namespace

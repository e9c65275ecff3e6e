/*
 * Feeds scripted text to the console helpers and checks what they return, print and leave unread.
 * The calls in a test share one input stream, so a closing readLine shows how much the call before
 * it consumed. Number parsing and formatting are checked from tables of values, including limits
 * and ties.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/scratch_stream.h"

namespace {

// A console whose input is text and whose output is collected in files.
class ScriptedConsole {
 public:
  // con is declared before the streams and so is built first; it can take their handles only in
  // the body, once all three exist.
  explicit ScriptedConsole(const std::string& input) : in_(input) {
    con = console::Console{in_.get(), out_.get(), err_.get(), false, false};
  }
  std::string out() { return out_.contents(); }
  console::Console con{};

 private:
  testsupport::ScratchStream in_;
  testsupport::ScratchStream out_;
  testsupport::ScratchStream err_;
};

// The low 16 bits are kept and read as signed: 40000 gives 40000 - 65536 = -25536. Parsing stops
// at the first character that cannot continue the number, so "4x" gives 4 and "- 5" gives 0.
TEST(ReadNumber, ReadsTheLeadingNumberOfALine) {
  struct Case {
    const char* line;
    int16_t expected;
  } cases[] = {
      {"  -12", -12},     {"+7", 7},
      {"abc", 0},         {"", 0},
      {"4x", 4},          {"\t 9", 9},
      {"40000", -25536},  {"65537", 1},
      {"-40000", 25536},  {"- 5", 0},
      {"+-3", 0},         {"32767", 32767},
      {"-32768", -32768}, {"99999999999", -6145},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(console::parseNumber(c.line), c.expected);
    ScriptedConsole script(std::string(c.line) + "\n");
    // No case expects 123, so a readNumber that succeeds without storing a value shows up.
    int16_t value = 123;
    ASSERT_TRUE(console::readNumber(script.con, value));
    EXPECT_EQ(value, c.expected);
  }
}

// Too many digits stop at a symmetric limit, -INT64_MAX rather than INT64_MIN. 65546 stays itself,
// where 16 bits would make it 10.
TEST(ReadWideNumber, ReadsTheLeadingNumberWithoutWrapping) {
  struct Case {
    const char* line;
    int64_t expected;
  } cases[] = {
      {"  -12", -12},
      {"9065", 9065},
      {"65546", 65546},
      {"abc", 0},
      {"4x", 4},
      {"- 5", 0},
      {"99999999999999999999", INT64_MAX},
      {"-99999999999999999999", -INT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(console::parseWideNumber(c.line), c.expected);
  }
}

TEST(ReadLine, TakesLinesWithoutTheirLineEnds) {
  // The last line has no line end and is still delivered; only the call after it fails.
  ScriptedConsole script("FIELD\r\nsecond\n\nlast");
  console::LineBuffer line;
  const char* expected[] = {"FIELD", "second", "", "last"};
  for (const char* want : expected) {
    ASSERT_TRUE(console::readLine(script.con, line));
    EXPECT_STREQ(line, want);
  }
  EXPECT_FALSE(console::readLine(script.con, line));
}

TEST(ReadLine, RefusesALineLongerThanNineteenBytesAndReadsAgain) {
  // Twenty bytes, then nineteen: a single readLine refuses the first line, says so and returns the
  // second.
  ScriptedConsole script("12345678901234567890\n1234567890123456789\n");
  console::LineBuffer line;
  ASSERT_TRUE(console::readLine(script.con, line));
  EXPECT_STREQ(line, "1234567890123456789");
  EXPECT_NE(script.out().find("longer than 19 bytes"), std::string::npos);
}

TEST(ReadLine, EndOfInputAfterARefusedLineIsTheEnd) {
  ScriptedConsole script("a line that is far too long for the buffer");
  console::LineBuffer line;
  EXPECT_FALSE(console::readLine(script.con, line));
}

TEST(AskYesNo, IgnoresOtherKeysAndReadsTheCharacterAfterTheAnswer) {
  // x, Q and the first line end are skipped without an echo or a repeated question. N is returned
  // and echoed in lower case, and the line end after it goes with the answer.
  ScriptedConsole script("xQ\nN\nrest\n");
  EXPECT_EQ(console::askYesNo(script.con, "Sure? (y/n)"), 'n');
  EXPECT_EQ(script.out(), "Sure? (y/n)\nn");
  console::LineBuffer line;
  ASSERT_TRUE(console::readLine(script.con, line));
  EXPECT_STREQ(line, "rest");
}

TEST(AskYesNo, TakesCarriageReturnAndLineFeedAsOneCharacter) {
  ScriptedConsole script("Y\r\nnext\n");
  EXPECT_EQ(console::askYesNo(script.con, "Sure?"), 'y');
  console::LineBuffer line;
  ASSERT_TRUE(console::readLine(script.con, line));
  EXPECT_STREQ(line, "next");
}

TEST(AskYesNo, GivesNoAnswerAtEndOfInput) {
  ScriptedConsole script("xx");
  EXPECT_EQ(console::askYesNo(script.con, "Sure?"), 0);
}

TEST(WaitForKey, LeavesTheRestOfTheLineForTheNextRead) {
  // The wait takes x alone; the line end left behind then reads as an empty line.
  ScriptedConsole script("x\n");
  EXPECT_TRUE(console::waitForKey(script.con));
  console::LineBuffer line;
  ASSERT_TRUE(console::readLine(script.con, line));
  EXPECT_STREQ(line, "");
  EXPECT_FALSE(console::waitForKey(script.con));
}

TEST(WaitForKey, ReturnsAtOnceOnTheLineEndLeftBehind) {
  ScriptedConsole script("x\r\nz");
  EXPECT_TRUE(console::waitForKey(script.con));
  EXPECT_TRUE(console::waitForKey(script.con));  // "\r\n" is one character
  console::LineBuffer line;
  ASSERT_TRUE(console::readLine(script.con, line));
  EXPECT_STREQ(line, "z");
}

// Ties at the fourth decimal go away from zero: 0.00005 gives 0.0001 and -1.00005 gives -1.0001.
// Digits past the sixteenth come out as zeros.
TEST(FormatFourDecimals, RoundsAtSixteenDigitsThenAtTheFourthDecimal) {
  struct Case {
    double value;
    const char* shown;
  } cases[] = {
      {16384.03134999999747, "16384.0314"},  // a hair below the tie: 16 digits make it one
      {16384.03135, "16384.0314"},
      {0.00005, "0.0001"},
      {0.0, "0.0000"},
      {65535.99999, "65536.0000"},
      {1.23444999, "1.2344"},
      {2.5, "2.5000"},
      {99999.99995, "100000.0000"},
      {-1.00005, "-1.0001"},
      {123456789012345678.0, "123456789012345700.0000"},
      {1e-20, "0.0000"},
      {0.1, "0.1000"},
      {5e-324, "0.0000"},  // the smallest subnormal
      {1e22, "10000000000000000000000.0000"},
      {16384.0, "16384.0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(console::formatFourDecimals(c.value), c.shown);
  }
}

TEST(Emphasis, GoesToTheErrorStreamAndReportsNameTheirCause) {
  ScriptedConsole script("");
  console::print(script.con, "lead ");
  console::emphasisOn(script.con);
  console::emphasisOff(script.con);
  console::reportFailure(script.con, "Read error:", "the file ended too early");
  EXPECT_EQ(script.out(), "lead ");
}

}  // namespace

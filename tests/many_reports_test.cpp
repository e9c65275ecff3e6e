// What a run over many files tells on standard output: each file's lines are
// its single edit's, its name in front of each, whether they are a few or
// more than the run keeps in memory; a name that holds a line end or another
// control character is shown escaped there, so that each line still names
// its file.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

// count buildings, the one at skipAt (from 1; 0 for none) a library object,
// so that the edit tells a skip between its lines.
Bytes buildings(int count, int kind, int skipAt = 0) {
  std::vector<Bytes> records;
  for (int i = 1; i <= count; ++i) {
    records.push_back(sceneryimage::makeRecord(
        9, {.positionA = 100 * i, .buildingKind = static_cast<int8_t>(kind), .libraryTag = i == skipAt}));
  }
  return sceneryimage::makeScenery({{2, {sceneryimage::makeRecord(2, {})}}, {9, records}});
}

// text with lead before each of its lines.
std::string withLead(const std::string& text, const std::string& lead) {
  std::istringstream lines(text);
  std::string told;
  for (std::string line; std::getline(lines, line);) told += lead + line + "\n";
  return told;
}

// text without its last line.
std::string withoutLastLine(const std::string& text) {
  size_t end = text.empty() ? std::string::npos : text.rfind('\n', text.size() - 2);
  return end == std::string::npos ? "" : text.substr(0, end + 1);
}

class ManyReports : public SceneryFolder {
 protected:
  void SetUp() override {
    dir.write("FEW.sc1", buildings(3, 40));
    // Past what the run keeps in memory for a file, and past the pieces it is told in.
    dir.write("MANY.sc1", buildings(9000, 40, 4500));
    dir.write("OTHER.sc1", buildings(2, 7));
  }
};

TEST_F(ManyReports, EachFilesLinesAreItsSingleEditsWithItsNameInFront) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"written", {}},        {"written, one job", {"--jobs", "1"}}, {"a dry run", {"--dry-run"}},
      {"quiet", {"--quiet"}}, {"of one kind", {"--kind", "40"}},
  };
  const std::vector<std::string> names = {"FEW", "MANY", "OTHER"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ofKind = c.options.size() == 2 && c.options[0] == "--kind";
    std::string expected;
    for (const std::string& name : names) {
      if (ofKind && name == "OTHER") {
        // Nothing of that kind there: a run passes it over where a single edit refuses it.
        expected += "OTHER.sc1: unchanged: nothing to change, 0 skipped\n";
        continue;
      }
      std::vector<std::string> args = {"--enlarge", "4", "--range", "10", "--output-dir", "out"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), {name, "9"});
      RunResult single = runWith(args);
      ASSERT_EQ(single.exitStatus, 0) << single.err;
      expected += withLead(single.out, name + ".sc1: ");
    }
    std::filesystem::remove_all(dir.file("out"));
    std::vector<std::string> args = {"--enlarge", "4", "--range", "10", "--select", "9", "--output-dir", "out"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), names.begin(), names.end());
    RunResult many = runWith(args);
    EXPECT_EQ(many.exitStatus, 0) << many.err;
    EXPECT_EQ(withoutLastLine(many.out), expected);
    EXPECT_NE(many.out.rfind("\n3 files"), std::string::npos) << many.out.substr(many.out.size() - 200);
    EXPECT_NE(many.err.find("sc1resize: MANY.sc1: 9:4500 Building skipped: a library object"), std::string::npos)
        << many.err;
    if (c.options.empty()) {
      EXPECT_NE(many.out.find("\nMANY.sc1: 9:8999 Building  ScaleCode 4 -> 5  range 4660 -> 72\n"), std::string::npos);
      EXPECT_NE(many.out.find("\nMANY.sc1: out/MANY.sc1 written: 8999 objects changed, 1 skipped\n"),
                std::string::npos);
    }
    std::filesystem::remove_all(dir.file("out"));
  }
}

TEST_F(ManyReports, AControlCharacterInANameIsShownEscapedInFrontOfEachLine) {
  if (testingWindowsProgram()) GTEST_SKIP() << "Windows names hold no line end";
  dir.write("NEW\nLINE.sc1", buildings(2, 40));
  dir.write("TAB\tESC\x1b.sc1", buildings(1, 40));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> lines;  // each a whole line of standard output
  };
  const Case cases[] = {
      {"an edit",
       {"--enlarge", "4", "--range", "10", "--select", "9", "--dry-run", "--output-dir", "out"},
       {"NEW\\x0ALINE.sc1: 9:1 Building  ScaleCode 4 -> 5  range 4660 -> 72",
        "NEW\\x0ALINE.sc1: 9:2 Building  ScaleCode 4 -> 5  range 4660 -> 72",
        "TAB\\x09ESC\\x1B.sc1: 9:1 Building  ScaleCode 4 -> 5  range 4660 -> 72",
        "FEW.sc1: 9:1 Building  ScaleCode 4 -> 5  range 4660 -> 72"}},
      {"a listing",
       {"--list", "--select", "9"},
       {"NEW\\x0ALINE.sc1: 9: Building", "TAB\\x09ESC\\x1B.sc1: 9: Building", "FEW.sc1: 9: Building"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"NEW\nLINE", "TAB\tESC\x1b", "FEW"});
    RunResult r = runWith(args);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    for (const std::string& line : c.lines)
      EXPECT_NE(("\n" + r.out).find("\n" + line + "\n"), std::string::npos) << line << "\n" << r.out;
    // Every line that names a file starts with one of the names, as shown.
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line.find(".sc1: ") == std::string::npos) continue;
      bool named = line.starts_with("NEW\\x0ALINE.sc1: ") || line.starts_with("TAB\\x09ESC\\x1B.sc1: ") ||
                   line.starts_with("FEW.sc1: ");
      EXPECT_TRUE(named) << line;
    }
  }
}

}  // namespace

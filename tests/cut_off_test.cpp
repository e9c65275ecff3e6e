// A record cut off by the end of the file right after the selection, whatever
// part of it is left: its marker, its marker and half its length word, or part
// of its body. Edits tell it and go on; listings show it as cut off.
#include <nlohmann/json.hpp>

#include "support/fixtures.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;
using json = nlohmann::json;

struct Cut {
  const char* what;
  size_t kept;  // bytes of the second record left
  bool lengthKnown;
};
constexpr Cut CUTS[] = {
    {"marker only", 1, false},
    {"marker and half the length word", 2, false},
    {"marker and length word", 3, true},
    {"part of the body", 10, true},
};

// The read error of a file that ends in the second record as cut says, which
// starts at second: the file's length and how much of the record it holds.
std::string readError(const Cut& cut, size_t second) {
  std::string record = "the record of 9:2 Building at offset " + std::to_string(second);
  std::string held = cut.kept == 1   ? " is cut off after its marker"
                     : cut.kept == 2 ? " is cut off in its length word"
                                     : " runs to " + std::to_string(second + 40);
  return "sc1resize: CUT.sc1: Read error: the file ended too early: it is " + std::to_string(second + cut.kept) +
         " bytes long, and " + record + held + "\n";
}

class CutOff : public SceneryFolder {
 protected:
  // Two buildings, the second cut; returns where the second starts.
  size_t writeCut(const Cut& cut) {
    Bytes image = sceneryimage::makeScenery({{9, {sceneryimage::makeRecord(9, {}), sceneryimage::makeRecord(9, {})}}});
    size_t second = recordPosition(image, 9, 2);
    image.resize(second + cut.kept);
    dir.write("CUT.sc1", image);
    return second;
  }
};

TEST_F(CutOff, EditsTellARecordCutOffAfterTheSelectedOnesAndGoOn) {
  for (const Cut& cut : CUTS) {
    SCOPED_TRACE(cut.what);
    size_t second = writeCut(cut);
    size_t first = recordPosition(dir.read("CUT.sc1"), 9, 1);
    std::string plan = "type\tnumber\toffset\tscale_code\n9\t1\t" + std::to_string(first) + "\t6\n";
    dir.write("plan.tsv", Bytes(plan.begin(), plan.end()));
    const std::string told = "sc1resize: 9:2 Building: its record at offset " + std::to_string(second) +
                             " is cut off by the end of the file; it is left as it is\n";
    const std::vector<std::vector<std::string>> forms = {
        {"--reduce", "4", "--force", "CUT", "9:1"},
        {"--enlarge", "4", "--range", "3", "--force", "--dry-run", "CUT", "9:1"},
        {"--apply", "plan.tsv", "--force", "CUT"},
        {"--reduce", "4", "--force", "--format", "json", "CUT", "9:1"},
    };
    for (const auto& args : forms) {
      SCOPED_TRACE(args[0]);
      RunResult r = runWith(args);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_EQ(r.err, told);
    }
    EXPECT_TRUE(dir.exists("CUT_.sc1"));
    Bytes written = dir.read("CUT_.sc1");
    EXPECT_EQ(written.size(), dir.read("CUT.sc1").size());
    dir.remove("CUT_.sc1");
    // Among the selected ones it is a read error, as a record cut in its body is.
    RunResult among = runWith({"--reduce", "4", "CUT", "9"});
    EXPECT_EQ(among.exitStatus, 255);
    EXPECT_EQ(among.err, readError(cut, second));
    EXPECT_FALSE(dir.exists("CUT_.sc1"));
  }
}

TEST_F(CutOff, ListingsShowTheRecordCutOffWithItsLengthWhereTheFileHoldsIt) {
  for (const Cut& cut : CUTS) {
    SCOPED_TRACE(cut.what);
    size_t second = writeCut(cut);
    RunResult r = runWith({"--list", "CUT", "--format", "json"});
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.err, readError(cut, second));
    json objects = json::parse(r.out)["objects"];
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["state"], "ok");
    EXPECT_EQ(objects[1]["state"], "cut_off");
    EXPECT_EQ(objects[1]["number"], 2);
    EXPECT_EQ(objects[1]["offset"], second);
    if (cut.lengthKnown) {
      EXPECT_EQ(objects[1]["length"], 40);
    } else {
      EXPECT_TRUE(objects[1]["length"].is_null());
    }

    RunResult tsv = runWith({"--list", "CUT", "--format", "tsv"});
    EXPECT_EQ(tsv.exitStatus, 255);
    std::string row = "9\tBuilding\t2\t" + std::to_string(second) + "\t" + (cut.lengthKnown ? "40" : "") +
                      "\tcut_off\t\t\t\t\t\t\t\t\t\t\n";
    EXPECT_TRUE(tsv.out.ends_with(row)) << tsv.out;

    // The text listing ends at it, as the dialogue would.
    RunResult text = runWith({"--list", "CUT"});
    EXPECT_EQ(text.exitStatus, 255);
    EXPECT_NE(text.out.find("  object 1: "), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("  object 2"), std::string::npos) << text.out;
    EXPECT_EQ(text.err, readError(cut, second));

    // Listing only the whole one does not reach it.
    EXPECT_EQ(runWith({"--list", "CUT", "9:1"}).exitStatus, 0);
  }
}

TEST_F(CutOff, CompareTellsTheRecordCutOffWithoutALengthWhereTheFileHoldsNone) {
  for (const Cut& cut : CUTS) {
    SCOPED_TRACE(cut.what);
    size_t second = writeCut(cut);
    Bytes whole = sceneryimage::makeScenery({{9, {sceneryimage::makeRecord(9, {}), sceneryimage::makeRecord(9, {})}}});
    dir.write("WHOLE.sc1", whole);
    RunResult r = runWith({"--compare", "WHOLE", "CUT"});
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_NE(r.out.find("\n9:2 Building  state ok -> cut_off\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, readError(cut, second));
  }
}

}  // namespace

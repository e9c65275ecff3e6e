// Comparing two scenery files: what each kind of difference is told as, the
// statuses, the formats for programs, and that a comparison of an edit's
// output with its input shows exactly what the edit said it changed.
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "support/fixtures.h"

namespace {

using namespace testsupport;
using nlohmann::json;
using sceneryimage::Bytes;
using sceneryimage::makeRecord;

// Compares pairs of scenery files and checks the text, tsv and json reports against differences
// known beforehand. The first test derives variants from the example scenery, writes each pair as
// OLD.sc1 and NEW.sc1, and holds the tsv rows and the json to each other. The last one edits
// FIELD.sc1, turns the edit's own printed lines into the expected comparison, and then compares
// FIELD with FIELD_. Status 0 stands for no difference, 1 for differences, and 255 for a file that
// cannot be opened or ends too early.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// Adds nothing to SceneryFolder; the name only groups the tests.
class Compare : public SceneryFolder {
 protected:
};

// Takes the image by value, so the caller's copy stays as it was and calls can be nested to change
// several bytes. The index is not checked: it must lie inside the image.
Bytes changedAt(Bytes image, size_t at, uint8_t value) {
  image[at] = value;
  return image;
}

TEST_F(Compare, EachKindOfDifferenceIsToldAndSetsTheStatus) {
  const Bytes example = sceneryimage::makeExampleScenery();
  auto at = [&](int type, int number, size_t offset) { return recordPosition(example, type, number) + offset; };
  Bytes rangeChanged = changedAt(changedAt(example, at(2, 2, 7), 72), at(2, 2, 8), 0);
  Bytes moved = example;
  {
    // 4:1's position A becomes 2 units, and 9:1 an automobile from a library.
    Bytes road = makeRecord(4, {.length = 30, .positionA = 2 * 65536, .positionB = 6144});
    std::copy(road.begin(), road.end(), moved.begin() + static_cast<long>(recordPosition(example, 4, 1)));
    moved[at(9, 1, 15)] = 44;
    for (size_t i = 0; i < 3; ++i) moved[at(9, 1, 23 + i)] = std::array<uint8_t, 3>{0x0B, 0x05, 0x00}[i];
  }
  std::map<int, std::vector<Bytes>> sections;
  auto exampleSections = [] {
    std::map<int, std::vector<Bytes>> s;
    for (int i = 0; i < 3; ++i) {
      s[2].push_back(makeRecord(2, {.length = 32, .positionA = 65536 * (i + 1), .positionB = -65536 * (i + 1)}));
    }
    s[4].push_back(makeRecord(4, {.length = 30, .positionA = 2048, .positionB = 6144}));
    s[7].push_back(makeRecord(7, {.length = 36, .positionA = 983040, .positionB = -983040}));
    s[8].push_back(makeRecord(8, {.length = 34, .positionA = 131072, .positionB = 196608, .libraryTag = true}));
    const int8_t kinds[] = {2, 31, 40, 44, 48};
    for (int i = 0; i < 5; ++i) {
      s[9].push_back(makeRecord(9, {.length = static_cast<uint16_t>(36 + i),
                                    .positionA = 32768 * (i + 1),
                                    .positionB = -16384 * (i + 1),
                                    .buildingKind = kinds[i],
                                    .libraryTag = i == 3}));
    }
    return s;
  };
  ASSERT_EQ(sceneryimage::makeScenery(exampleSections()), example);
  auto withBuilding = exampleSections();
  withBuilding[9].push_back(makeRecord(9, {}));
  Bytes added = sceneryimage::makeScenery(withBuilding);
  auto withPolygon = exampleSections();
  withPolygon[2].push_back(makeRecord(2, {}));
  Bytes polygonAdded = sceneryimage::makeScenery(withPolygon);
  Bytes cut = example;
  cut.resize(cut.size() - 5);

  auto sectionLine = [&](int type, const char* name) {
    return std::string("section directory: ") + name + " section at " +
           std::to_string(sceneryimage::sectionOffset(example, type)) + " -> " +
           std::to_string(sceneryimage::sectionOffset(polygonAdded, type));
  };
  const std::string summary1 = "OLD.sc1 -> NEW.sc1: 1 object differs, 0 only in OLD.sc1, 0 only in NEW.sc1";
  struct Case {
    const char* what;
    Bytes newImage;
    int status;
    std::vector<std::string> out;
    std::string err = "";
  };
  const Case cases[] = {
      {"identical", example, 0, {"OLD.sc1 and NEW.sc1 hold the same objects with the same bytes"}},
      {"one ScaleCode changed", changedAt(example, at(9, 3, 18), 6), 1, {"9:3 Building  ScaleCode 4 -> 6", summary1}},
      {"a range changed", rangeChanged, 1, {"2:2 Polygon  range 4660 -> 72 (644.54 -> 9.96 nm)", summary1}},
      {"bytes no field names",
       changedAt(changedAt(example, at(9, 3, 12), 0), at(9, 3, 33), 1),
       1,
       {"9:3 Building  other bytes at 12, 33", summary1}},
      {"position, kind and library tag",
       moved,
       1,
       {"4:1 Road  position A 16384.0314 -> 16386.0001",
        "9:1 Building  kind Rectangular flat roof -> Automobile  library tag no -> yes",
        "OLD.sc1 -> NEW.sc1: 2 objects differ, 0 only in OLD.sc1, 0 only in NEW.sc1"}},
      {"an object added at the end",
       added,
       1,
       {"file length " + std::to_string(example.size()) + " -> " + std::to_string(added.size()),
        "9:6 Building  only in NEW.sc1", "OLD.sc1 -> NEW.sc1: 0 objects differ, 0 only in OLD.sc1, 1 only in NEW.sc1"}},
      {"a different directory",
       polygonAdded,
       1,
       {"file length " + std::to_string(example.size()) + " -> " + std::to_string(polygonAdded.size()),
        sectionLine(4, "Road"), sectionLine(7, "Mountain"), sectionLine(8, "Gate"), sectionLine(9, "Building"),
        "2:4 Polygon  only in NEW.sc1", "OLD.sc1 -> NEW.sc1: 0 objects differ, 0 only in OLD.sc1, 1 only in NEW.sc1"}},
      {"a byte outside every record",
       changedAt(example, 3, 'X'),
       1,
       {"bytes outside the objects' records differ, the first at file position 3",
        "OLD.sc1 -> NEW.sc1: 0 objects differ, 0 only in OLD.sc1, 0 only in NEW.sc1"}},
      {"a cut-off record",
       cut,
       255,
       {"file length " + std::to_string(example.size()) + " -> " + std::to_string(cut.size()),
        "9:5 Building  state ok -> cut_off", summary1},
       "sc1resize: NEW.sc1: Read error: the file ended too early: it is 413 bytes long, and the record of 9:5 Building "
       "at offset 377 runs to 417\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("OLD.sc1", example);
    dir.write("NEW.sc1", c.newImage);
    RunResult text = runWith({"--compare", "OLD", "NEW.sc1"});
    EXPECT_EQ(text.exitStatus, c.status);
    EXPECT_EQ(lines(text.out), c.out);
    EXPECT_EQ(text.err, c.err);

    // The formats for programs carry the same differences, field by field.
    RunResult tsv = runWith({"--compare", "OLD", "NEW", "--format", "tsv"});
    RunResult jsonRun = runWith({"--compare", "OLD", "NEW", "--format=json"});
    EXPECT_EQ(tsv.exitStatus, c.status);
    EXPECT_EQ(jsonRun.exitStatus, c.status);
    std::vector<std::string> rows = lines(tsv.out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], "type\ttype_name\tnumber\tfield\told\tnew");
    json document = json::parse(jsonRun.out);
    EXPECT_EQ(document["old"], "OLD.sc1");
    EXPECT_EQ(document["new"], "NEW.sc1");
    EXPECT_EQ(document["same"], c.status == 0);
    ASSERT_EQ(document["differences"].size() + 1, rows.size());
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
      const json& d = document["differences"][i];
      auto shown = [&](const char* field) {
        const json& v = d[field];
        if (v.is_null()) return std::string();
        if (v.is_string()) return v.get<std::string>();
        if (d["field"] == "range_nm" && (std::string(field) == "old" || std::string(field) == "new")) {
          char digits[32];
          std::snprintf(digits, sizeof digits, "%.2f", v.get<double>());
          return std::string(digits);
        }
        return v.dump();
      };
      EXPECT_EQ(rows[i + 1], shown("type") + "\t" + shown("type_name") + "\t" + shown("number") + "\t" +
                                 shown("field") + "\t" + shown("old") + "\t" + shown("new"));
    }
  }
}

TEST_F(Compare, AFileThatCannotBeOpenedIsTold) {
  RunResult r = runWith({"--compare", "FIELD", "NOPE"});
  EXPECT_EQ(r.exitStatus, 255);
  // Although FIELD can be opened, nothing is printed about it.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "sc1resize: NOPE.sc1: No such file or directory\n");
}

// An edit's output compared with its input shows just what the edit printed:
// the ScaleCodes that changed, and the ranges, in nautical miles too.
TEST_F(Compare, AnEditsOutputDiffersFromItsInputByWhatTheEditTold) {
  // The edits vary in how they select objects: by type name, number, span or kind. Factor 1 leaves
  // a ScaleCode as it is. Range 9064 is close to the limit of the two-byte field: 9064 * 7.23 is
  // 65532.72, while 9065 would pass 65535.
  const std::vector<std::vector<std::string>> edits = {
      {"--enlarge", "16", "--range", "10", "FIELD", "building"},
      {"--reduce", "4", "FIELD", "polygon:1-2", "road"},
      {"--enlarge", "1", "--range", "100", "FIELD", "7:1"},
      {"--reduce", "1", "FIELD", "9:5"},
      {"--reduce", "64", "--kind", "coniferous tree", "--kind", "2", "FIELD", "9"},
      {"--enlarge", "256", "--range", "9064", "FIELD", "2", "4", "7", "8", "9"},
  };
  static const std::regex told("([0-9]+:[0-9]+ [A-Za-z]+)  ScaleCode ([0-9]+) -> ([0-9]+)  range ([0-9]+) -> ([0-9]+)");
  for (const std::vector<std::string>& edit : edits) {
    std::string joined;
    for (const std::string& arg : edit) joined += arg + " ";
    SCOPED_TRACE(joined);
    // Removes the output of the previous edit, so the comparison cannot read an old file.
    dir.remove("FIELD_.sc1");
    RunResult edited = runWith(edit);
    ASSERT_EQ(edited.exitStatus, 0) << edited.err;
    std::vector<std::string> expected;
    for (const std::string& line : lines(edited.out)) {
      std::smatch m;
      // The pattern must match the whole line, so other lines that the edit prints are passed
      // over.
      if (!std::regex_match(line, m, told)) continue;
      std::string shown = m[1];
      // A comparison names only fields that differ, so an unchanged ScaleCode or range is left
      // out. "ScaleCode 4 -> 6  range 4660 -> 72" becomes the same text followed by "(644.54 ->
      // 9.96 nm)".
      if (m[2] != m[3]) shown += "  ScaleCode " + std::string(m[2]) + " -> " + std::string(m[3]);
      if (m[4] != m[5]) {
        auto miles = [](const std::string& range) {
          char text[32];
          std::snprintf(text, sizeof text, "%.2f", std::stoi(range) / 7.23);
          return std::string(text);
        };
        shown += "  range " + std::string(m[4]) + " -> " + std::string(m[5]) + " (" + miles(m[4]) + " -> " +
                 miles(m[5]) + " nm)";
      }
      // An object that the edit listed with equal values on both sides must not appear in the
      // comparison.
      if (shown != m[1]) expected.push_back(shown);
    }
    RunResult compared = runWith({"--compare", "FIELD", "FIELD_"});
    EXPECT_EQ(compared.exitStatus, expected.empty() ? 0 : 1);
    std::vector<std::string> shown = lines(compared.out);
    // Calling pop_back() on an empty vector is undefined, so the test has to stop here if nothing
    // was printed. For equal files the single line is removed, which leaves an empty list to match
    // an empty expectation.
    ASSERT_FALSE(shown.empty());
    shown.pop_back();  // the summary
    EXPECT_EQ(shown, expected);
  }
}

}  // namespace

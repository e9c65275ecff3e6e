// Edits named on the command line: the bytes they write against the dialogue's
// for the same answers, usage errors, refusals that leave the folder as it was,
// and failures while the new file is written.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "support/fixtures.h"
#include "support/strace.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;
using sceneryimage::makeRecord;

// Everything in a folder: each name with what it is, a file with its size, a
// hash of its bytes and its permissions, a link with its target.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const std::string& folder) {
  Snapshot entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    auto status = entry.symlink_status();
    if (std::filesystem::is_symlink(status)) {
      entries[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    } else if (std::filesystem::is_regular_file(status)) {
      Bytes bytes = sceneryimage::readFile(entry.path().string());
      uint64_t hash = 14695981039346656037u;  // FNV-1a, enough to tell files apart
      for (uint8_t byte : bytes) hash = (hash ^ byte) * 1099511628211u;
      std::ostringstream text;
      text << "file, mode " << std::oct << static_cast<int>(status.permissions()) << std::dec << ", " << bytes.size()
           << " bytes, hash " << std::hex << hash;
      entries[name] = text.str();
    } else if (std::filesystem::is_directory(status)) {
      entries[name] = "folder";
    } else {
      entries[name] = "something else";
    }
  }
  return entries;
}

// An object as TYPE and NUMBER.
struct Object {
  int type;
  int number;
};

const std::map<int, std::string> TYPE_NAMES = {{2, "Polygon"},  {3, "River"}, {4, "Road"},    {5, "Line"},
                                               {7, "Mountain"}, {8, "Gate"},  {9, "Building"}};

// What the dialogue is told to make the same change to one object.
std::string dialogueAnswers(const Object& object, bool enlarge, int factor, int miles) {
  std::string answers = std::to_string(object.type) + "\n" + std::to_string(object.number) + "\ny\n";
  if (enlarge) return answers + "E\n" + std::to_string(factor) + "\n" + std::to_string(miles) + "\n\n";
  return answers + "R\n" + std::to_string(factor) + "\n\n";
}

class BatchEdit : public SceneryFolder {
 protected:
  // The copy that the dialogue makes of image with the same changes.
  Bytes dialogueCopy(const Bytes& image, const std::vector<Object>& objects, bool enlarge, int factor, int miles) {
    TempDir reference;
    reference.write("FIELD.sc1", image);
    std::string script = "FIELD\n";
    for (const Object& object : objects) script += dialogueAnswers(object, enlarge, factor, miles);
    RunResult r = runProgram(script + "0\n\n", {.cwd = reference.path()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return reference.read("FIELD_.sc1");
  }
};

struct EditCase {
  const char* what;
  std::vector<std::string> args;
  bool enlarge;
  int factor;
  int miles;                    // when enlarging
  int scaleCode;                // what the changed objects get
  int range;                    // what their range becomes (4660, as before, when reducing)
  std::vector<Object> changed;  // in file order
  std::vector<Object> skipped;  // all library objects in the example
  std::string output = "FIELD_.sc1";
  bool outputExists = false;  // an old output that --force replaces
};

// clang-format off
const EditCase EDIT_CASES[] = {
    {"one object by number", {"--enlarge", "16", "--range", "10", "FIELD", "9:3"},
     true, 16, 10, 6, 72, {{9, 3}}, {}},
    {"a range of numbers, the type by name in capitals", {"--reduce", "4", "FIELD", "POLYGON:1-2"},
     false, 4, 0, 3, 4660, {{2, 1}, {2, 2}}, {}},
    {"a whole type by name", {"--reduce", "16", "FIELD", "road"},
     false, 16, 0, 2, 4660, {{4, 1}}, {}},
    {"a whole type by number, with its library object skipped", {"--enlarge", "4", "--range", "1", "FIELD", "9"},
     true, 4, 1, 5, 7, {{9, 1}, {9, 2}, {9, 3}, {9, 5}}, {{9, 4}}},
    {"enlarge by 1", {"--enlarge", "1", "--range", "100", "FIELD", "7:1"},
     true, 1, 100, 4, 723, {{7, 1}}, {}},
    {"enlarge by 64", {"--enlarge", "64", "--range", "2", "FIELD", "mountain"},
     true, 64, 2, 7, 14, {{7, 1}}, {}},
    {"enlarge by 256, the largest range", {"--enlarge=256", "--range=9064", "FIELD", "2:3"},
     true, 256, 9064, 8, 65532, {{2, 3}}, {}},
    {"reduce by 1", {"--reduce", "1", "FIELD", "building:5"},
     false, 1, 0, 4, 4660, {{9, 5}}, {}},
    {"reduce by 64", {"--reduce", "64", "FIELD", "9:5"},
     false, 64, 0, 1, 4660, {{9, 5}}, {}},
    {"objects named twice are changed once", {"--enlarge", "4", "--range", "3", "FIELD", "9:2", "9:1-3", "building:2", "9:3-3"},
     true, 4, 3, 5, 21, {{9, 1}, {9, 2}, {9, 3}}, {}},
    {"several types, in file order", {"--reduce", "4", "FIELD", "9:5", "7", "4:1", "2:1"},
     false, 4, 0, 3, 4660, {{2, 1}, {4, 1}, {7, 1}, {9, 5}}, {}},
    {"a kind by name in any case", {"--reduce", "64", "--kind", "coniferous TREE", "FIELD", "9"},
     false, 64, 0, 1, 4660, {{9, 3}}, {}},
    {"a kind by the other code of its pair", {"--reduce", "4", "--kind", "41", "FIELD", "9:1-5"},
     false, 4, 0, 3, 4660, {{9, 3}}, {}},
    {"a kind by its first code, matching the second", {"--enlarge", "16", "--range", "10", "--kind", "30", "FIELD", "building"},
     true, 16, 10, 6, 72, {{9, 2}}, {}},
    {"any of several kinds, one given twice", {"--reduce", "4", "--kind", "41", "--kind", "2", "--kind", "coniferous tree", "FIELD", "9"},
     false, 4, 0, 3, 4660, {{9, 1}, {9, 3}}, {}},
    {"several kinds with a library object among them", {"--reduce", "4", "--kind=automobile", "--kind=48", "FIELD", "9:2-5"},
     false, 4, 0, 3, 4660, {{9, 5}}, {{9, 4}}},
    {"NAME with its extension", {"--reduce", "4", "FIELD.sc1", "2:2"},
     false, 4, 0, 3, 4660, {{2, 2}}, {}},
    {"--output without the extension", {"--output", "OUT", "--reduce", "4", "FIELD", "2:2"},
     false, 4, 0, 3, 4660, {{2, 2}}, {}, "OUT.sc1"},
    {"--output with the extension", {"--reduce", "4", "--output=OUT.sc1", "FIELD", "2:2"},
     false, 4, 0, 3, 4660, {{2, 2}}, {}, "OUT.sc1"},
    {"--force replaces an old output", {"--force", "--enlarge", "16", "--range", "10", "FIELD", "9:3"},
     true, 16, 10, 6, 72, {{9, 3}}, {}, "FIELD_.sc1", true},
    {"--force with a new output", {"--force", "--reduce", "4", "FIELD", "9:3"},
     false, 4, 0, 3, 4660, {{9, 3}}, {}},
};
// clang-format on

TEST_F(BatchEdit, WritesWhatTheDialogueWritesForTheSameAnswers) {
  const Bytes example = sceneryimage::makeExampleScenery();
  for (const EditCase& c : EDIT_CASES) {
    SCOPED_TRACE(std::string(c.what) + ": " + joined(c.args));
    Bytes expected = dialogueCopy(example, c.changed, c.enlarge, c.factor, c.miles);

    for (const char* name : {"FIELD_.sc1", "OUT.sc1"}) dir.remove(name);
    if (c.outputExists) dir.write(c.output, Bytes(5000, 0xAA));
    RunResult r = runWith(c.args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;

    std::string lines;
    for (const Object& object : c.changed) {
      lines += std::to_string(object.type) + ":" + std::to_string(object.number) + " " + TYPE_NAMES.at(object.type) +
               "  ScaleCode 4 -> " + std::to_string(c.scaleCode) + "  range 4660 -> " + std::to_string(c.range) + "\n";
    }
    size_t count = c.changed.size();
    lines += c.output + " written: " + std::to_string(count) + (count == 1 ? " object" : " objects") + " changed, " +
             std::to_string(c.skipped.size()) + " skipped\n";
    EXPECT_EQ(r.out, lines);
    std::string skips;
    for (const Object& object : c.skipped) {
      skips += "sc1resize: " + std::to_string(object.type) + ":" + std::to_string(object.number) + " " +
               TYPE_NAMES.at(object.type) + " skipped: a library object, which is never changed\n";
    }
    EXPECT_EQ(r.err, skips);

    EXPECT_EQ(dir.read(c.output), expected);
    EXPECT_EQ(dir.read("FIELD.sc1"), example);
    // Nothing else is left beside them: no temporary file.
    Snapshot after = snapshot(dir.path());
    EXPECT_EQ(after.size(), 2u) << joined([&] {
      std::vector<std::string> names;
      for (const auto& [name, what] : after) names.push_back(name);
      return names;
    }());
  }
}

// Every record changed, whatever their length: where changes lie close together
// the copy patches them as it goes, where they lie far apart it patches the
// copy afterwards; both give the dialogue's bytes.
TEST_F(BatchEdit, EveryRecordChangedGivesTheDialoguesBytesAtAnyRecordLength) {
  for (uint16_t length : {uint16_t{40}, uint16_t{9000}, uint16_t{20000}, uint16_t{60000}}) {
    SCOPED_TRACE("records of " + std::to_string(length) + " bytes");
    std::vector<Bytes> buildings, roads;
    std::vector<Object> changed;
    for (int i = 0; i < 6; ++i) {
      buildings.push_back(sceneryimage::makeRecord(9, {.length = length, .positionA = i, .positionB = -i}));
      changed.push_back({9, i + 1});
    }
    roads.push_back(sceneryimage::makeRecord(4, {.length = 60}));
    Bytes image = sceneryimage::makeScenery({{4, roads}, {9, buildings}});
    dir.write("FIELD.sc1", image);
    dir.remove("FIELD_.sc1");
    RunResult r = runWith({"--enlarge", "16", "--range", "10", "FIELD", "9"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(dir.read("FIELD_.sc1"), dialogueCopy(image, changed, true, 16, 10));
    EXPECT_EQ(dir.read("FIELD.sc1"), image);
  }
}

TEST_F(BatchEdit, AKindWhoseOnlyObjectIsALibraryOneChangesNothing) {
  RunResult r = runWith({"--reduce", "4", "--kind", "automobile", "FIELD", "9"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "sc1resize: 9:4 Building skipped: a library object, which is never changed\n"
            "sc1resize: nothing to change: every selected object is skipped\n");
  EXPECT_FALSE(dir.exists("FIELD_.sc1"));
}

TEST_F(BatchEdit, NewOutputGetsThePermissionsOfTheDialoguesCopy) {
  RunResult dialogue = runIn("FIELD\n9\n3\ny\nE\n16\n10\n\n0\n\n");
  ASSERT_EQ(dialogue.exitStatus, 0);
  struct stat dialogueCopy {};
  ASSERT_EQ(stat(dir.file("FIELD_.sc1").c_str(), &dialogueCopy), 0);
  RunResult r = runWith({"--enlarge", "16", "--range", "10", "--output", "OUT", "FIELD", "9:3"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  struct stat copy {};
  ASSERT_EQ(stat(dir.file("OUT.sc1").c_str(), &copy), 0);
  EXPECT_EQ(copy.st_mode, dialogueCopy.st_mode);
  EXPECT_EQ(dir.read("OUT.sc1"), dir.read("FIELD_.sc1"));
}

TEST_F(BatchEdit, OutputNameFollowsTheDialoguesRule) {
  struct Case {
    std::string name;
    std::string output;
  } cases[] = {
      {"FIELD", "FIELD_.sc1"},
      {"AIRPORTS", "AIRPORT_.sc1"},    // 8 characters: the last one replaced
      {"LONGNAMES", "LONGNAME_.sc1"},  // more than 8 too
      {"sub/AIRPORTS", "sub/AIRPORT_.sc1"},
      {"sub/FIELD.sc1", "sub/FIELD_.sc1"},
      {"AVERYLONGSCENERYNAME", "AVERYLONGSCENERYNAM_.sc1"},  // past the dialogue's 19 characters
  };
  std::filesystem::create_directory(dir.file("sub"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string input = c.name.ends_with(".sc1") ? c.name : c.name + ".sc1";
    dir.write(input, sceneryimage::makeExampleScenery());
    RunResult r = runWith({"--reduce", "4", c.name, "2:1"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_TRUE(dir.exists(c.output));
    EXPECT_TRUE(r.out.ends_with(c.output + " written: 1 object changed, 0 skipped\n")) << r.out;
  }
}

TEST_F(BatchEdit, DryRunTellsTheSameAndCreatesNothing) {
  const std::vector<std::vector<std::string>> cases = {
      {"--enlarge", "16", "--range", "10", "FIELD", "9", "8"},
      {"--reduce", "64", "--kind", "control tower", "FIELD", "9:1-3"},
      {"--reduce", "4", "--output", "OUT", "FIELD", "2", "4"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(joined(args));
    std::vector<std::string> dry = args;
    dry.insert(dry.begin(), "--dry-run");
    Snapshot before = snapshot(dir.path());
    RunResult r = runWith(dry);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(snapshot(dir.path()), before);

    RunResult real = runWith(args);
    ASSERT_EQ(real.exitStatus, 0) << real.err;
    EXPECT_EQ(r.err, real.err);
    size_t lastLine = real.out.rfind('\n', real.out.size() - 2) + 1;
    EXPECT_EQ(r.out.substr(0, lastLine), real.out.substr(0, lastLine));
    std::string summary = real.out.substr(lastLine);
    std::string output = summary.substr(0, summary.find(' '));
    std::string counts = summary.substr(summary.find(": ") + 2);
    // "3 objects changed, 1 skipped" becomes "3 objects would be changed, 1 skipped".
    counts.replace(counts.find(" changed"), 8, " would be changed");
    EXPECT_EQ(r.out.substr(lastLine), output + " not written (dry run): " + counts);
    for (const char* name : {"FIELD_.sc1", "OUT.sc1"}) dir.remove(name);
  }
}

TEST_F(BatchEdit, EveryObjectOfAFullSectionIsChangedInOnePass) {
  std::vector<Bytes> buildings;
  for (int i = 0; i < 32767; ++i) {
    buildings.push_back(makeRecord(9, {.length = static_cast<uint16_t>(40 + i % 7), .libraryTag = i % 1000 == 999}));
  }
  Bytes image = sceneryimage::makeScenery({{9, buildings}});
  dir.write("BIG.sc1", image);
  Bytes expected = image;
  size_t at = sceneryimage::sectionOffset(image, 9);
  for (int i = 0; i < 32767; ++i) {
    if (i % 1000 != 999) {
      expected[at + 7] = 72;
      expected[at + 8] = 0;
      expected[at + 18] = 6;
    }
    at += 40 + i % 7;
  }
  auto start = std::chrono::steady_clock::now();
  RunResult r = runWith({"--enlarge", "16", "--range", "10", "BIG", "building"});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("BIG_.sc1 written: 32735 objects changed, 32 skipped\n"));
  EXPECT_EQ(countOf(r.err, " skipped: a library object"), 32);
  EXPECT_TRUE(dir.read("BIG_.sc1") == expected);
  // A walk per object would take minutes.
  EXPECT_LT(seconds, 10.0);
}

TEST_F(BatchEdit, SkippedObjectsAreToldWithTheirReason) {
  Bytes image = sceneryimage::makeScenery({
      {9,
       {makeRecord(9, {.length = 20}), makeRecord(9, {.libraryTag = true}), makeRecord(9, {}),
        makeRecord(9, {.length = 30, .libraryTag = true})}},
      {2, {makeRecord(2, {.length = 25})}},
  });
  dir.write("ODD.sc1", image);
  RunResult r = runWith({"--reduce", "16", "ODD", "9", "2:1"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out,
            "9:3 Building  ScaleCode 4 -> 2  range 4660 -> 4660\nODD_.sc1 written: 1 object changed, 4 skipped\n");
  // A record too short is told so even when it holds a library tag, as in the dialogue.
  EXPECT_EQ(r.err,
            "sc1resize: 2:1 Polygon skipped: its record has only 25 bytes, too few for its fields\n"
            "sc1resize: 9:1 Building skipped: its record has only 20 bytes, too few for its fields\n"
            "sc1resize: 9:2 Building skipped: a library object, which is never changed\n"
            "sc1resize: 9:4 Building skipped: its record has only 30 bytes, too few for its fields\n");
  Bytes expected = image;
  expected[recordPosition(image, 9, 3) + 18] = 2;
  EXPECT_EQ(differingOffsets(dir.read("ODD_.sc1"), image), differingOffsets(expected, image));
  EXPECT_EQ(dir.read("ODD_.sc1"), expected);
}

TEST_F(BatchEdit, ADamagedRecordAfterTheLastSelectedObjectIsNotMet) {
  Bytes image = sceneryimage::makeScenery({{9, {makeRecord(9, {}), makeRecord(9, {}), Bytes{0x3E, 0x01, 0x00}}}});
  dir.write("DAMAGED.sc1", image);
  RunResult r = runWith({"--reduce", "4", "DAMAGED", "9:1-2"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(differingOffsets(dir.read("DAMAGED_.sc1"), image),
            (std::vector<size_t>{recordPosition(image, 9, 1) + 18, recordPosition(image, 9, 2) + 18}));
}

struct UsageCase {
  std::vector<std::string> args;
  std::string problem;
};

const UsageCase USAGE_CASES[] = {
    {{"--enlarge", "16", "FIELD", "9:3"}, "--enlarge needs --range NM"},
    {{"--reduce", "4", "--range", "10", "FIELD", "9:3"}, "--range is only taken with --enlarge"},
    {{"--range", "10", "FIELD", "9:3"}, "--range is only taken with --enlarge"},
    {{"--enlarge", "16", "--reduce", "4", "--range", "10", "FIELD", "9:3"},
     "--enlarge and --reduce cannot be used together"},
    {{"--enlarge", "2", "--range", "10", "FIELD", "9:3"},
     "the enlargement factor must be 1, 4, 16, 64 or 256, not '2'"},
    {{"--enlarge", "512", "--range", "10", "FIELD", "9:3"},
     "the enlargement factor must be 1, 4, 16, 64 or 256, not '512'"},
    {{"--reduce", "256", "FIELD", "9:3"}, "the reduction factor must be 1, 4, 16 or 64, not '256'"},
    {{"--reduce", "four", "FIELD", "9:3"}, "the reduction factor must be 1, 4, 16 or 64, not 'four'"},
    {{"--reduce", "+4", "FIELD", "9:3"}, "the reduction factor must be 1, 4, 16 or 64, not '+4'"},
    {{"--reduce", "", "FIELD", "9:3"}, "the reduction factor must be 1, 4, 16 or 64, not ''"},
    {{"--enlarge", "16", "--range", "0", "FIELD", "9:3"},
     "the range must be a whole number of nautical miles from 1 to 9064, not '0'"},
    {{"--enlarge", "16", "--range", "9065", "FIELD", "9:3"},
     "the range must be a whole number of nautical miles from 1 to 9064, not '9065'"},
    {{"--enlarge", "16", "--range", "1.5", "FIELD", "9:3"},
     "the range must be a whole number of nautical miles from 1 to 9064, not '1.5'"},
    {{"--enlarge", "16", "--range", "65536", "FIELD", "9:3"},
     "the range must be a whole number of nautical miles from 1 to 9064, not '65536'"},
    {{"--enlarge"}, "--enlarge: 1 required FACTOR missing"},
    {{"--reduce", "4"}, "no NAME given: name the scenery file and the objects to change"},
    {{"--reduce", "4", "FIELD"}, "no OBJECT given: name what to change in FIELD.sc1"},
    {{"--reduce", "4", ""}, "the scenery NAME is empty"},
    {{"--reduce", "4", "FIELD", "9:0"}, "'9:0': objects are numbered from 1"},
    {{"--reduce", "4", "FIELD", "9:3-1"}, "'9:3-1': the first number is larger than the last"},
    {{"--reduce", "4", "FIELD", "9:"}, "'9:' is not an OBJECT: give TYPE, TYPE:NUMBER or TYPE:FIRST-LAST"},
    {{"--reduce", "4", "FIELD", "9:1-"}, "'9:1-' is not an OBJECT: give TYPE, TYPE:NUMBER or TYPE:FIRST-LAST"},
    {{"--reduce", "4", "FIELD", "9:x"}, "'9:x' is not an OBJECT: give TYPE, TYPE:NUMBER or TYPE:FIRST-LAST"},
    {{"--reduce", "4", "FIELD", "9:99999999999999999999"}, "'9:99999999999999999999': an object number is too large"},
    {{"--reduce", "4", "FIELD", "6:1"}, "'6:1': type 6 cannot be changed; the types are 2-5, 7-9"},
    {{"--reduce", "4", "FIELD", "runway"}, "'runway' names no type: give 2-5, 7-9 or a type's name"},
    {{"--reduce", "4", "FIELD", "10"}, "'10' names no type: give 2-5, 7-9 or a type's name"},
    {{"--reduce", "4", "--kind", "castle", "FIELD", "9"}, "'castle' is not a building kind"},
    {{"--reduce", "4", "--kind", "50", "FIELD", "9"}, "'50' is not a building kind"},
    {{"--reduce", "4", "--kind", "1", "FIELD", "9"}, "'1' is not a building kind"},
    {{"--reduce", "4", "--kind", "windsock", "FIELD", "9", "gate:1"},
     "'gate:1' is not a building, and --kind selects buildings only"},
    {{"--reduce", "4", "--output", "", "FIELD", "9"}, "the --output NAME is empty"},
    {{"--reduce", "4", "--format", "tsv", "FIELD", "9"}, "an edit's format must be text or json, not 'tsv'"},
    {{"--reduce", "4", "--reduce", "16", "FIELD", "9"}, "--reduce: At Most 1 required but received 2"},
    {{"--list", "FIELD", "--reduce", "4"}, "--reduce cannot be used with --list"},
    {{"--list", "FIELD", "--dry-run"}, "--dry-run cannot be used with --list"},
    {{"--list", "FIELD", "--format", "xml"}, "the format must be text, tsv, json, svg or html, not 'xml'"},
    {{"--list", "FIELD", "9:0"}, "'9:0': objects are numbered from 1"},
    {{"--list", "FIELD", "--kind", "castle"}, "'castle' is not a building kind"},
    {{"--list", "FIELD", "--kind", "windsock", "road"}, "'road' is not a building, and --kind selects buildings only"},
    {{"--list", "FIELD", "--compare", "FIELD", "FIELD"}, "--compare cannot be used with --list"},
    {{"--format", "json"}, "--format is only taken with --list, --compare or an edit"},
    {{"--force"}, "--force is only taken with --enlarge, --reduce or --apply"},
    {{"--kind", "windsock", "FIELD", "9"}, "--kind is only taken with --enlarge, --reduce or --list"},
    {{"--reduce", "4", "--kind", "windsock", "--kind", "castle", "FIELD", "9"}, "'castle' is not a building kind"},
    {{"--reduce", "4", "--compare", "FIELD", "FIELD", "FIELD", "9"}, "--reduce cannot be used with --compare"},
    {{"--compare", "FIELD"}, "--compare needs the names of two scenery files"},
    {{"--compare", "FIELD", "FIELD", "9:3"}, "unexpected argument '9:3'"},
    {{"--compare", "FIELD", "FIELD", "--format", "pdf"},
     "the format of --compare must be text, tsv, json, svg, html or plan, not 'pdf'"},
    {{"--compare", "FIELD", "FIELD", "--kind", "windsock"}, "--kind cannot be used with --compare"},
    {{"--compare", "FIELD", ".sc1"}, "--compare needs the names of two scenery files"},
    {{"--compare", "FIELD", "FIELD", "--in-place"}, "--in-place cannot be used with --compare"},
    {{"--apply", "PLAN", "--compare", "FIELD", "FIELD"}, "--apply cannot be used with --compare"},
    {{"FIELD", "9:3"}, "'FIELD' needs --enlarge, --reduce or --apply, or --list to list its objects"},
    {{"--"}, "nothing to do: give --list, --enlarge, --reduce or --apply, or no argument for the dialogue"},
    {{"--output", "X"}, "--output is only taken with --enlarge, --reduce or --apply"},
    {{"--unknown", "FIELD"}, "the following argument was not expected: --unknown"},
};

TEST_F(BatchEdit, UsageErrorsAreOneLineAndTouchNothing) {
  Snapshot before = snapshot(dir.path());
  for (const UsageCase& c : USAGE_CASES) {
    SCOPED_TRACE(joined(c.args));
    RunResult r = runWith(c.args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sc1resize: " + c.problem + "; try 'sc1resize --help'\n");
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

struct RefusalCase {
  const char* what;
  std::function<void(TempDir&)> setUp;
  std::vector<std::string> args;
  int status;
  std::string err;
};

Bytes withBuildings(std::vector<Bytes> records) { return sceneryimage::makeScenery({{9, std::move(records)}}); }

// A Building section damaged at its second record, and the dialogue's words for it.
const Bytes DAMAGED = withBuildings({makeRecord(9, {}), Bytes{0x3E, 0x02, 0x00}, makeRecord(9, {})});
const std::string DAMAGED_REPORT = "sc1resize: The Building section is damaged: its record at file position " +
                                   std::to_string(recordPosition(DAMAGED, 9, 2)) +
                                   " gives a length of 2 bytes,\nso the records after it cannot be found.\n";

const Bytes CUT = [] {
  Bytes image = withBuildings({makeRecord(9, {}), makeRecord(9, {})});
  image.resize(image.size() - 10);
  return image;
}();

void writeOldOutput(TempDir& d) { d.write("FIELD_.sc1", Bytes{1, 2, 3}); }

const RefusalCase REFUSAL_CASES[] = {
    {"a number past the end",
     nullptr,
     {"--reduce", "4", "FIELD", "9:6"},
     1,
     "sc1resize: 9:6: there is no object 6 of type Building in file FIELD.sc1; it holds 5\n"},
    {"a range past the end",
     nullptr,
     {"--reduce", "4", "FIELD", "2:2-4", "9"},
     1,
     "sc1resize: 2:2-4: there is no object 4 of type Polygon in file FIELD.sc1; it holds 3\n"},
    {"the first missing number of several",
     nullptr,
     {"--reduce", "4", "FIELD", "road:9", "4:2-20"},
     1,
     "sc1resize: 4:2-20: there is no object 2 of type Road in file FIELD.sc1; it holds 1\n"},
    {"a number in an empty section",
     nullptr,
     {"--reduce", "4", "FIELD", "river:1"},
     1,
     "sc1resize: river:1: there is no object 1 of type River in file FIELD.sc1; it holds 0\n"},
    {"a damaged record before the object",
     [](TempDir& d) { d.write("D.sc1", DAMAGED); },
     {"--reduce", "4", "D", "9:3"},
     1,
     DAMAGED_REPORT},
    {"a damaged record as the object",
     [](TempDir& d) { d.write("D.sc1", DAMAGED); },
     {"--reduce", "4", "D", "9:2"},
     1,
     DAMAGED_REPORT},
    {"a damaged record in a whole type",
     [](TempDir& d) { d.write("D.sc1", DAMAGED); },
     {"--reduce", "4", "D", "9"},
     1,
     DAMAGED_REPORT},
    {"a cut-off record in the selection",
     [](TempDir& d) { d.write("CUT.sc1", CUT); },
     {"--reduce", "4", "CUT", "9"},
     255,
     "sc1resize: CUT.sc1: Read error: the file ended too early: it is 98 bytes long, and the record of 9:2 Building at "
     "offset 67 runs to 107\n"},
    {"a file too short for its directory",
     [](TempDir& d) { d.write("SHORT.sc1", Bytes(20, 0)); },
     {"--reduce", "4", "SHORT", "9"},
     255,
     "sc1resize: SHORT.sc1: Read error: the file ended too early: it is 20 bytes long, and its section directory runs "
     "to offset 26\n"},
    {"an existing output",
     writeOldOutput,
     {"--reduce", "4", "FIELD", "9:1"},
     1,
     "sc1resize: FIELD_.sc1 exists; add --force to replace it\n"},
    {"an existing output in a dry run",
     writeOldOutput,
     {"--dry-run", "--reduce", "4", "FIELD", "9:1"},
     1,
     "sc1resize: FIELD_.sc1 exists; add --force to replace it\n"},
    {"an existing --output",
     [](TempDir& d) { d.write("OUT.sc1", Bytes{1}); },
     {"--reduce", "4", "--output", "OUT", "FIELD", "9:1"},
     1,
     "sc1resize: OUT.sc1 exists; add --force to replace it\n"},
    {"the input as output",
     nullptr,
     {"--force", "--reduce", "4", "--output", "FIELD", "FIELD", "9:1"},
     1,
     "sc1resize: the output file FIELD.sc1 would replace the input file\n"},
    {"the input by another path",
     nullptr,
     {"--force", "--reduce", "4", "--output", "./FIELD.sc1", "FIELD", "9:1"},
     1,
     "sc1resize: the output file ./FIELD.sc1 would replace the input file\n"},
    {"the input by a hard link",
     [](TempDir& d) { ASSERT_EQ(link(d.file("FIELD.sc1").c_str(), d.file("SAME.sc1").c_str()), 0); },
     {"--force", "--reduce", "4", "--output", "SAME", "FIELD", "9:1"},
     1,
     "sc1resize: the output file SAME.sc1 would replace the input file\n"},
    {"the input through a link",
     [](TempDir& d) { ASSERT_EQ(symlink("FIELD.sc1", d.file("FIELD_.sc1").c_str()), 0); },
     {"--force", "--reduce", "4", "FIELD", "9:1"},
     1,
     "sc1resize: the output file FIELD_.sc1 would replace the input file\n"},
    {"a link as output",
     [](TempDir& d) {
       d.write("OTHER.sc1", Bytes{7});
       ASSERT_EQ(symlink("OTHER.sc1", d.file("FIELD_.sc1").c_str()), 0);
     },
     {"--force", "--reduce", "4", "FIELD", "9:1"},
     1,
     "sc1resize: FIELD_.sc1 is a symbolic link; the output file is never written through one\n"},
    {"a dangling link as output",
     [](TempDir& d) { ASSERT_EQ(symlink("NOWHERE.sc1", d.file("FIELD_.sc1").c_str()), 0); },
     {"--reduce", "4", "FIELD", "9:1"},
     1,
     "sc1resize: FIELD_.sc1 is a symbolic link; the output file is never written through one\n"},
    {"a dangling link as output, with --force",
     [](TempDir& d) { ASSERT_EQ(symlink("NOWHERE.sc1", d.file("FIELD_.sc1").c_str()), 0); },
     {"--force", "--reduce", "4", "FIELD", "9:1"},
     1,
     "sc1resize: FIELD_.sc1 is a symbolic link; the output file is never written through one\n"},
    {"a folder as output",
     [](TempDir& d) { std::filesystem::create_directory(d.file("FIELD_.sc1")); },
     {"--force", "--reduce", "4", "FIELD", "9:1"},
     1,
     "sc1resize: FIELD_.sc1 is a directory, not a regular file; it cannot be the output file\n"},
    {"a FIFO as output",
     [](TempDir& d) { ASSERT_EQ(mkfifo(d.file("FIELD_.sc1").c_str(), 0600), 0); },
     {"--force", "--reduce", "4", "FIELD", "9:1"},
     1,
     "sc1resize: FIELD_.sc1 is a FIFO, not a regular file; it cannot be the output file\n"},
    {"a library object alone",
     nullptr,
     {"--enlarge", "4", "--range", "5", "FIELD", "8"},
     1,
     "sc1resize: 8:1 Gate skipped: a library object, which is never changed\n"
     "sc1resize: nothing to change: every selected object is skipped\n"},
    {"an empty type",
     nullptr,
     {"--reduce", "4", "FIELD", "river", "line"},
     1,
     "sc1resize: nothing to change: the selection holds no object\n"},
    {"a kind that no selected building has",
     nullptr,
     {"--reduce", "4", "--kind", "windsock", "FIELD", "9"},
     1,
     "sc1resize: nothing to change: no selected building is of kind Windsock\n"},
    {"a missing input",
     nullptr,
     {"--reduce", "4", "NOPE", "9"},
     255,
     "sc1resize: NOPE.sc1: No such file or directory\n"},
    {"a folder as input",
     [](TempDir& d) { std::filesystem::create_directory(d.file("DIR.sc1")); },
     {"--reduce", "4", "DIR", "9"},
     255,
     "sc1resize: DIR.sc1: Not a regular file: it is a directory; to name the scenery files in it, give "
     "DIR.sc1/*.sc1\n"},
    {"a FIFO as input, without waiting for a writer",
     [](TempDir& d) { ASSERT_EQ(mkfifo(d.file("PIPE.sc1").c_str(), 0600), 0); },
     {"--reduce", "4", "PIPE", "9"},
     255,
     "sc1resize: PIPE.sc1: Not a regular file: it is a FIFO\n"},
    {"an output folder that does not exist",
     nullptr,
     {"--reduce", "4", "--output", "none/OUT", "FIELD", "9:1"},
     255,
     "sc1resize: Cannot create a file beside none/OUT.sc1: No such file or directory\n"},
};

TEST_F(BatchEdit, RefusalsLeaveTheFolderAsItWas) {
  if (testingWindowsProgram()) GTEST_SKIP() << "its rows of symbolic links and FIFOs need POSIX file kinds";
  for (const RefusalCase& c : REFUSAL_CASES) {
    SCOPED_TRACE(std::string(c.what) + ": " + joined(c.args));
    TempDir folder;
    folder.write("FIELD.sc1", sceneryimage::makeExampleScenery());
    if (c.setUp) c.setUp(folder);
    Snapshot before = snapshot(folder.path());
    std::vector<std::string> argv = {SC1RESIZE_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = run(argv, "", {.cwd = folder.path(), .timeoutSeconds = 10});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(snapshot(folder.path()), before);
  }
}

TEST_F(BatchEdit, AnOutputTheDialogueIsEditingIsNotReplaced) {
  if (testingWindowsProgram()) {
    GTEST_SKIP() << "needs a real terminal for the dialogue; Wine on a pseudo-terminal gives none";
  }
  TerminalSession dialogue(dir.path());
  ASSERT_TRUE(dialogue.waitFor("no extension)?"));
  dialogue.type("FIELD\n");
  ASSERT_TRUE(dialogue.waitFor("0 to quit)"));  // the copy is made and held
  Snapshot before = snapshot(dir.path());

  for (bool dryRun : {false, true}) {
    SCOPED_TRACE(dryRun ? "dry run" : "run");
    std::vector<std::string> args = {"--force", "--enlarge", "16", "--range", "10", "FIELD", "9:3"};
    if (dryRun) args.insert(args.begin(), "--dry-run");
    RunResult r = runWith(args);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sc1resize: FIELD_.sc1 is being edited in another session\n");
    EXPECT_EQ(snapshot(dir.path()), before);
  }

  // The dialogue goes on with its own copy.
  dialogue.type("9\n3\n");
  ASSERT_TRUE(dialogue.waitFor("(y/n)"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // raw keys
  dialogue.type("y\nR\n4\n\n0\n");
  ASSERT_TRUE(dialogue.waitFor("FIELD_.sc1 written to disk"));
  dialogue.type("\n");
  int status = dialogue.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  Bytes expected = sceneryimage::makeExampleScenery();
  expected[recordPosition(expected, 9, 3) + 18] = 3;
  EXPECT_EQ(dir.read("FIELD_.sc1"), expected);
}

TEST_F(BatchEdit, AnUnwritableFolderIsAFailureToCreate) {
  if (testingWindowsProgram()) GTEST_SKIP() << "folder permissions are POSIX ones";
  std::filesystem::create_directory(dir.file("locked"));
  chmod(dir.file("locked").c_str(), 0555);
  // Root may create files anywhere: the program runs as an ordinary user then.
  handToOrdinaryUser(dir.path());
  RunResult r = runWith({"--reduce", "4", "--output", "locked/OUT", "FIELD", "9:1"}, {.asOrdinaryUser = true});
  if (r.exitStatus == ORDINARY_USER_CANNOT_RUN) GTEST_SKIP() << ORDINARY_USER_CANNOT_RUN_WHY;
  chmod(dir.file("locked").c_str(), 0755);
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_EQ(r.err, "sc1resize: Cannot create a file beside locked/OUT.sc1: Permission denied\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("locked")));
}

TEST_F(BatchEdit, AFailedWriteToStandardOutputIsAWriteError) {
  RunResult r = runWith({"--reduce", "4", "FIELD", "9:1"}, {.outputTo = "/dev/full"});
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_EQ(r.err,
            "sc1resize: standard output: Write error: No space left on device\n"
            "sc1resize: FIELD_.sc1 is in place, whole\n");
}

// Fault injection. A run that succeeds is traced first to find which call of a
// system call is the first one on the file being made; the same call is made
// to fail in a second run.
struct FaultCase {
  const char* what;
  const char* syscalls;                 // the calls among which the failing one is found
  std::vector<std::string> injections;  // made in both runs, besides the failure
  const char* injected;                 // the calls that those injections change, traced too
  const char* named;                    // the file that the failure names
  bool published = false;               // the call comes after the output is in place
};

// How the file being made shows in a traced call: by its own name, or once it
// is in place, as the output (a replaced old output shows as deleted).
const char* tracedName(const FaultCase& c) { return c.published ? "/FIELD_.sc1>)" : ".FIELD_.sc1.part"; }

// The kernel's copy refused as unsupported, so that the copy is made by write.
const char NO_KERNEL_COPY[] = "copy_file_range:error=ENOSYS";

class BatchEditFaults : public BatchEdit {
 protected:
  // The calls to trace: those sought, and those that the case's injections change.
  static std::string traced(const FaultCase& c, const std::string& sought);

  std::vector<std::string> straceArgs(const std::vector<std::string>& strace, const std::vector<std::string>& args) {
    // A sanitizer build's leak check cannot run under a tracer.
    std::vector<std::string> argv = quietStrace({});
    argv.insert(argv.end(), strace.begin(), strace.end());
    argv.push_back(SC1RESIZE_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  // The name of the first call among syscalls on the temporary file, and which
  // call of that name it is, counted from 1; the injections given are made too.
  std::pair<std::string, int> firstCallOnTemporaryFile(const std::vector<std::string>& args, const FaultCase& c) {
    TempDir logs;
    std::string log = logs.file("trace");
    std::string syscalls = c.syscalls;
    std::vector<std::string> strace = {"-y", "-o", log, "-e", "trace=" + traced(c, syscalls)};
    const std::vector<std::string>& injections = c.injections;
    for (const std::string& injection : injections) strace.insert(strace.end(), {"-e", "inject=" + injection});
    RunResult r = run(straceArgs(strace, args), "", {.cwd = dir.path()});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::ifstream lines(log);
    std::map<std::string, int> counts;
    for (std::string line; std::getline(lines, line);) {
      std::string name = line.substr(0, line.find('('));
      int count = ++counts[name];
      if (("," + syscalls + ",").find("," + name + ",") == std::string::npos) continue;
      // The file being made, in a descriptor's path or in a path argument.
      if (line.find(tracedName(c)) != std::string::npos) {
        return {name, count};
      }
    }
    ADD_FAILURE() << "no call of " << syscalls << " on the temporary file";
    return {"", 0};
  }
};

const FaultCase FAULT_CASES[] = {
    {"the copy's write", "write", {NO_KERNEL_COPY}, "copy_file_range", ".FIELD_.sc1.part"},
    // Where the kernel copies the rest, the bytes around a change are written.
    {"a changed record's write", "write", {}, "", ".FIELD_.sc1.part"},
    {"the flush to disk", "fsync", {}, "", ".FIELD_.sc1.part"},
    {"the close", "close", {}, "", "FIELD_.sc1", true},
    {"the rename", "rename,renameat,renameat2", {}, "", "FIELD_.sc1"},
    {"the link where the rename cannot refuse to replace",
     "link,linkat",
     {"renameat2:error=EINVAL"},
     "renameat2",
     "FIELD_.sc1"},
};

std::string BatchEditFaults::traced(const FaultCase& c, const std::string& sought) {
  return std::string(c.injected).empty() ? sought : sought + "," + c.injected;
}

TEST_F(BatchEditFaults, AFailureWhileWritingLeavesNoTemporaryFileAndTheOldOutputWhole) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  const Bytes example = sceneryimage::makeExampleScenery();
  const Bytes oldOutput(3000, 0x55);
  for (const FaultCase& c : FAULT_CASES) {
    for (bool replacing : {false, true}) {
      // Without --force the output is new; with it, an old one is replaced.
      if (replacing && std::string(c.what).starts_with("the link")) continue;  // only without --force
      SCOPED_TRACE(std::string(c.what) + (replacing ? ", replacing an old output" : ", a new output"));
      std::vector<std::string> args = {"--enlarge", "16", "--range", "10", "FIELD", "9", "2:1"};
      if (replacing) args.insert(args.begin(), "--force");
      auto reset = [&] {
        dir.remove("FIELD_.sc1");
        if (replacing) dir.write("FIELD_.sc1", oldOutput);
      };
      reset();
      auto [name, count] = firstCallOnTemporaryFile(args, c);
      if (name.empty()) continue;
      const Bytes edited = dir.read("FIELD_.sc1");
      reset();
      Snapshot before = snapshot(dir.path());

      std::vector<std::string> strace = {"-o", "/dev/null", "-e", "trace=" + traced(c, name)};
      for (const std::string& injection : c.injections) strace.insert(strace.end(), {"-e", "inject=" + injection});
      strace.insert(strace.end(), {"-e", "inject=" + name + ":error=EIO:when=" + std::to_string(count)});
      RunResult r = run(straceArgs(strace, args), "", {.cwd = dir.path()});
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.exitStatus, 255);
      EXPECT_EQ(r.out, "");
      // Once in place, what is there is told too.
      EXPECT_EQ(r.err, std::string("sc1resize: ") + c.named + ": Write error: Input/output error\n" +
                           (c.published ? "sc1resize: FIELD_.sc1 is in place, whole\n" : ""));
      EXPECT_EQ(dir.read("FIELD.sc1"), example);
      EXPECT_FALSE(dir.exists(".FIELD_.sc1.part"));
      if (c.published) {
        // Told, but too late to undo: the output is in place, whole.
        EXPECT_EQ(dir.read("FIELD_.sc1"), edited);
      } else {
        // The output as it was: none, or the old one.
        EXPECT_EQ(snapshot(dir.path()), before);
      }
    }
  }
}

TEST_F(BatchEditFaults, AFailedReadOfTheInputWritesNothing) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  const std::vector<std::string> edit = {"--reduce", "4", "FIELD", "9"};
  const std::vector<std::string> dryRun = {"--dry-run", "--reduce", "4", "FIELD", "9"};
  Snapshot before = snapshot(dir.path());
  std::string input = realPath(dir.path()) + "/FIELD.sc1";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> injections;
  } cases[] = {
      // An edit reads the input only to copy it: by the kernel, or by reading
      // once the kernel's copy is refused or fails.
      {edit, {"copy_file_range:error=ENOSYS", "read:error=EIO:when=1+"}},
      {edit, {"copy_file_range:error=EIO", "read:error=EIO:when=1+"}},
      // A dry run walks the input itself. The first read is the C library's
      // own, made to position the stream; it retries a failed one itself. The
      // second reads the section directory.
      {dryRun, {"read:error=EIO:when=2+"}},
      {dryRun, {"pread64:error=EIO:when=1"}},  // the walk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args) + ": " + joined(c.injections));
    std::vector<std::string> strace = {"-o", "/dev/null", "-P", input};
    for (const std::string& injection : c.injections) strace.insert(strace.end(), {"-e", "inject=" + injection});
    RunResult r = run(straceArgs(strace, c.args), "", {.cwd = dir.path()});
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sc1resize: FIELD.sc1: Read error: Input/output error\n");
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

}  // namespace

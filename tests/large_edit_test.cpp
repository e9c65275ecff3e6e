// Edits of more objects than an edit keeps in memory: the copy, the check of
// overlapping records and the report then find the changes again in the file,
// and must come to what an edit of fewer objects comes to.
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "support/fixtures.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

// More than an edit keeps; each half of it fewer.
constexpr int MANY = 70000;
constexpr uint16_t RECORD_LENGTH = 32;
constexpr int BUILDING = 9;
constexpr int GATE = 8;

Bytes building(int number) {
  return sceneryimage::makeRecord(BUILDING, {.length = RECORD_LENGTH,
                                             .positionA = 65536 + number % 1024 * 64,
                                             .positionB = -65536,
                                             .buildingKind = static_cast<int8_t>(2 + number % 48)});
}

// A file whose Building section holds count records, written a record at a
// time, with a library object among them where libraryAt is given, and a Gate
// section of gates before it.
void writeBuildings(const std::string& path, int count, int libraryAt = 0, const std::vector<Bytes>& gates = {}) {
  std::map<int, std::vector<Bytes>> sections = {{BUILDING, {building(1)}}};
  if (!gates.empty()) sections[GATE] = gates;
  Bytes front = sceneryimage::makeScenery(sections);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(front.data(), 1, front.size() - 1, file), front.size() - 1);
  for (int number = 2; number <= count; ++number) {
    Bytes record = building(number);
    if (number == libraryAt) {
      record = sceneryimage::makeRecord(BUILDING, {.length = RECORD_LENGTH, .libraryTag = true});
    }
    ASSERT_EQ(std::fwrite(record.data(), 1, record.size(), file), record.size());
  }
  ASSERT_EQ(std::fputc(0, file), 0);
  ASSERT_EQ(std::fclose(file), 0);
}

// The lines of a text report, without its summary line.
std::string changeLines(const std::string& report) {
  size_t summary = report.rfind('\n', report.size() - 2);
  return summary == std::string::npos ? "" : report.substr(0, summary + 1);
}

class LargeEdit : public SceneryFolder {};

// Each form, once over every object and once in two halves that the edit keeps
// whole: the same bytes, and the same report.
TEST_F(LargeEdit, ManyChangesAreWrittenAndToldAsFewAre) {
  writeBuildings(dir.file("ORIGINAL.sc1"), MANY, 12345);
  Bytes original = dir.read("ORIGINAL.sc1");
  size_t section = sceneryimage::sectionOffset(original, BUILDING);
  std::string plans[3];
  for (std::string& plan : plans) plan = "type\tnumber\toffset\tscale_code\trange_nm\n";
  for (int n = 1; n <= MANY; ++n) {
    std::string line = "9\t" + std::to_string(n) + "\t" + std::to_string(section + (n - 1) * RECORD_LENGTH) + "\t" +
                       std::to_string(3 + n % 3) + "\t" + std::to_string(1 + n % 50) + "\n";
    plans[0] += line;
    plans[n <= MANY / 2 ? 1 : 2] += line;
  }
  for (int i = 0; i < 3; ++i) dir.write("plan" + std::to_string(i) + ".tsv", Bytes(plans[i].begin(), plans[i].end()));
  struct Case {
    const char* what;
    std::vector<std::string> edit;  // before the names
    bool inPlace;
    bool json;
  } cases[] = {
      {"reduce, text", {"--reduce", "4"}, false, false},
      {"enlarge, JSON", {"--enlarge", "16", "--range", "10", "--format", "json"}, false, true},
      {"reduce in place", {"--reduce", "64", "--in-place"}, true, false},
      {"enlarge in place keeping the original, JSON",
       {"--enlarge", "4", "--range", "2", "--in-place=.orig", "--format", "json"},
       true,
       true},
      {"a plan", {"--apply", "plan0.tsv"}, false, false},
  };
  std::string half = std::to_string(MANY / 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool plan = c.edit.front() == "--apply";
    dir.write("MANY.sc1", original);
    dir.write("HALVES.sc1", original);
    // objects: a selection, or for a plan, the plan.
    auto edit = [&](const std::string& name, const std::string& objects, const std::string& output) {
      std::vector<std::string> args = c.edit;
      if (plan) args[1] = objects;
      if (!c.inPlace) args.insert(args.end(), {"--force", "--output", output});
      if (c.inPlace) args.push_back("--force");
      args.push_back(name);
      if (!plan) args.push_back(objects);
      RunResult r = runWith(args);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      return r;
    };
    // The halves: the second edit reads what the first wrote.
    std::string first = plan ? "plan1.tsv" : "building:1-" + half;
    std::string second = plan ? "plan2.tsv" : "building:" + std::to_string(MANY / 2 + 1) + "-" + std::to_string(MANY);
    RunResult whole = edit("MANY", plan ? "plan0.tsv" : "building", "WHOLE");
    RunResult one = edit("HALVES", first, c.inPlace ? "" : "HALF");
    RunResult two = edit(c.inPlace ? "HALVES" : "HALF", second, "HALVED");
    std::string wholeOut = c.inPlace ? "MANY.sc1" : "WHOLE.sc1";
    std::string halvesOut = c.inPlace ? "HALVES.sc1" : "HALVED.sc1";
    EXPECT_EQ(differingOffsets(dir.read(wholeOut), dir.read(halvesOut)), std::vector<size_t>{});
    EXPECT_NE(dir.read(wholeOut), original);
    if (c.json) {
      nlohmann::json all = nlohmann::json::parse(whole.out), a = nlohmann::json::parse(one.out),
                     b = nlohmann::json::parse(two.out);
      nlohmann::json joined = a["changes"];
      joined.insert(joined.end(), b["changes"].begin(), b["changes"].end());
      EXPECT_EQ(all["changes"], joined);
      EXPECT_EQ(all["changed"], MANY - 1);
      EXPECT_EQ(all["skipped"], 1);
      EXPECT_EQ(all["skips"][0]["number"], 12345);
      EXPECT_EQ(all["written"], true);
      // What the objects had before, in place too.
      EXPECT_EQ(all["changes"][MANY - 2]["old_scale_code"], sceneryimage::INITIAL_SCALE_CODE);
    } else {
      EXPECT_EQ(changeLines(whole.out), changeLines(one.out) + changeLines(two.out));
      EXPECT_NE(whole.out.find("\n9:70000 Building  ScaleCode 4 -> "), std::string::npos);
    }
  }
}

// Changes of two types, too many to keep, with a few skips of each: the
// changes are found again while the skips are kept, and both are told in the
// order of the types, as edits small enough to keep everything tell them.
TEST_F(LargeEdit, ChangesFoundAgainAndSkipsKeptAreToldInTheOrderOfTheTypes) {
  std::vector<Bytes> gates = {sceneryimage::makeRecord(GATE, {.length = RECORD_LENGTH}),
                              sceneryimage::makeRecord(GATE, {.length = RECORD_LENGTH, .libraryTag = true}),
                              sceneryimage::makeRecord(GATE, {.length = 4}),
                              sceneryimage::makeRecord(GATE, {.length = RECORD_LENGTH})};
  writeBuildings(dir.file("ORIGINAL.sc1"), MANY, 12345, gates);
  std::string half = std::to_string(MANY / 2);
  for (const char* format : {"text", "json"}) {
    SCOPED_TRACE(format);
    auto edit = [&](const std::string& name, const std::vector<std::string>& objects, const std::string& output) {
      std::vector<std::string> args = {"--reduce", "4", "--format", format, "--force", "--output", output, name};
      args.insert(args.end(), objects.begin(), objects.end());
      RunResult r = runWith(args);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      return r;
    };
    RunResult whole = edit("ORIGINAL", {"gate", "building"}, "WHOLE");
    RunResult one = edit("ORIGINAL", {"gate", "building:1-" + half}, "HALF");
    RunResult two = edit("HALF", {"building:" + std::to_string(MANY / 2 + 1) + "-" + std::to_string(MANY)}, "HALVED");
    EXPECT_EQ(differingOffsets(dir.read("WHOLE.sc1"), dir.read("HALVED.sc1")), std::vector<size_t>{});
    // Every skip is in the first half: gates, then the building.
    EXPECT_EQ(whole.err, one.err);
    EXPECT_EQ(two.err, "");
    EXPECT_LT(whole.err.find("8:2 Gate skipped"), whole.err.find("8:3 Gate skipped"));
    EXPECT_LT(whole.err.find("8:3 Gate skipped"), whole.err.find("9:12345 Building skipped"));
    EXPECT_NE(whole.err.find("9:12345 Building skipped"), std::string::npos);
    if (std::string(format) == "json") {
      nlohmann::json all = nlohmann::json::parse(whole.out), a = nlohmann::json::parse(one.out),
                     b = nlohmann::json::parse(two.out);
      nlohmann::json joined = a["changes"];
      joined.insert(joined.end(), b["changes"].begin(), b["changes"].end());
      // Compared whole, not printed: a difference would print every change.
      EXPECT_TRUE(all["changes"] == joined);
      EXPECT_EQ(all["skips"], a["skips"]);
      EXPECT_EQ(all["changed"], 2 + MANY - 1);
      EXPECT_EQ(all["skipped"], 3);
    } else {
      EXPECT_TRUE(changeLines(whole.out) == changeLines(one.out) + changeLines(two.out));
      EXPECT_EQ(whole.out.find("8:1 Gate  ScaleCode 4 -> "), 0u);
    }
  }
}

// Sections that share their records, as a damaged directory makes them: the
// first byte two changes would write differently is found among many.
TEST_F(LargeEdit, ManyChangesThatWouldWriteOneByteDifferentlyAreRefused) {
  writeBuildings(dir.file("OVER.sc1"), MANY);
  Bytes image = dir.read("OVER.sc1");
  // The Gate section starts where the Building section does.
  size_t gateAt = 8 + 2 * (GATE - 1), buildingAt = 8 + 2 * (BUILDING - 1);
  image[gateAt] = image[buildingAt];
  image[gateAt + 1] = image[buildingAt + 1];
  dir.write("OVER.sc1", image);
  size_t section = sceneryimage::sectionOffset(image, BUILDING);
  std::string plan;
  for (int type : {GATE, BUILDING}) {
    for (int n = 1; n <= MANY; ++n) {
      plan += "{\"type\":" + std::to_string(type) + ",\"number\":" + std::to_string(n) +
              ",\"offset\":" + std::to_string(section + (n - 1) * RECORD_LENGTH) +
              ",\"range\":" + (type == GATE ? "100" : "356") + "}\n";
    }
  }
  RunResult r = runWithInput({"--apply", "-", "--dry-run", "OVER"}, plan);
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "sc1resize: plan line " + std::to_string(MANY + 1) + ": 9:1 Building would write 1 at offset " +
                       std::to_string(section + 8) +
                       ", where 8:1 Gate (plan line 1) writes 0: their records overlap\n");
}

TEST_F(LargeEdit, AnEditOfEightMillionObjectsAndItsReportFitInEightMiB) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own memory would be measured";
#endif
  if (testingWindowsProgram()) GTEST_SKIP() << "peak memory is measured on this system's own program";
  if (std::string(SC1RESIZE_MEASURE_RUN).empty()) GTEST_SKIP() << "measure_run is not built";
  writeBuildings(dir.file("HUGE.sc1"), 8000000);
  for (const char* format : {"text", "json"}) {
    SCOPED_TRACE(format);
    long kib = peakKib(dir.path(), {"--reduce", "4", "--force", "--format", format, "HUGE", "building"});
    EXPECT_GT(kib, 0);
    EXPECT_LT(kib, 8 * 1024);
  }
}

}  // namespace

// Edits carried to another version of a file: --compare --format plan, the
// listing's raw positions, and --apply --match place, through the built program.
#include <nlohmann/json.hpp>
#include <set>

#include "scenery/layout.h"
#include "support/fixtures.h"
#include "support/strace.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;
using sceneryimage::makeRecord;
using sceneryimage::makeScenery;

constexpr int TYPES[] = {2, 3, 4, 5, 7, 8, 9};

// The place of object i of a type in the older version; buildings are of a
// kind that has a code on each side of it (40 and 41), for either to match.
sceneryimage::RecordFields placeOf(int type, int i) {
  return {.length = static_cast<uint16_t>(40 + i),
          .positionA = 100000 * type + 1000 * i,
          .positionB = -(100000 * type + 7 * i),
          .buildingKind = 40};
}

// The older version: four objects of every editable type.
Bytes olderVersion() {
  std::map<int, std::vector<Bytes>> sections;
  for (int type : TYPES) {
    for (int i = 1; i <= 4; ++i) sections[type].push_back(makeRecord(type, placeOf(type, i)));
  }
  return makeScenery(sections);
}

// The next export: two objects added before the others, the first one
// removed, the second moved, the third kept (now the fourth), the fourth kept
// and another object added at its place. A building of another kind at the
// third's place is a building elsewhere.
Bytes newerVersion() {
  std::map<int, std::vector<Bytes>> sections;
  for (int type : TYPES) {
    std::vector<Bytes>& records = sections[type];
    records.push_back(makeRecord(type, {.length = 50, .positionA = 100000 * type + 500, .positionB = 1}));
    records.push_back(makeRecord(type, {.length = 51, .positionA = 100000 * type + 600, .positionB = 2}));
    sceneryimage::RecordFields moved = placeOf(type, 2);
    moved.positionB += 1;
    records.push_back(makeRecord(type, moved));
    records.push_back(makeRecord(type, placeOf(type, 3)));
    records.push_back(makeRecord(type, placeOf(type, 4)));
    sceneryimage::RecordFields again = placeOf(type, 4);
    again.length = 44;
    again.buildingKind = 41;  // the same kind, by its other code
    records.push_back(makeRecord(type, again));
    if (type == 9) {
      sceneryimage::RecordFields other = placeOf(type, 3);
      other.buildingKind = 2;
      records.push_back(makeRecord(type, other));
    }
  }
  return makeScenery(sections);
}

class Carry : public SceneryFolder {
 protected:
  void SetUp() override {
    SceneryFolder::SetUp();
    dir.write("OLD.sc1", olderVersion());
    dir.write("NEW.sc1", newerVersion());
  }

  // A shell command line in the folder, the program under test as "sc1resize".
  RunResult shell(const std::string& script) {
    std::string command;
    for (const std::string& word : programCommand()) command += " '" + word + "'";
    RunResult r = run({"sh", "-c", "sc1resize() {" + command + " \"$@\"; }; " + script}, "",
                      {.cwd = dir.path(), .timeoutSeconds = 120});
    // The Windows program's lines, which run() gives back as "\n" only when it runs the program itself.
    r.out = withUnixLineEnds(r.out);
    r.err = withUnixLineEnds(r.err);
    return r;
  }

  // Every object of OLD enlarged into EDITED, and the plan of it.
  void tune() {
    RunResult r =
        runWith({"--enlarge", "16", "--range", "10", "--output", "EDITED", "OLD", "2", "3", "4", "5", "7", "8", "9"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    RunResult plan = runWith({"--compare", "OLD", "EDITED", "--format", "plan"});
    ASSERT_EQ(plan.exitStatus, 1) << plan.err;
    writeText("plan.tsv", plan.out);
  }

  void writeText(const std::string& name, const std::string& text) { dir.write(name, Bytes(text.begin(), text.end())); }
  std::string readText(const std::string& name) {
    Bytes bytes = dir.read(name);
    return std::string(bytes.begin(), bytes.end());
  }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> found;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    found.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return found;
}

TEST_F(Carry, TheComparePlanAppliedToTheOlderFileGivesTheEditedBytes) {
  tune();
  std::vector<std::string> rows = lines(readText("plan.tsv"));
  ASSERT_EQ(rows.size(), 1 + 4 * std::size(TYPES));
  EXPECT_EQ(rows[0], "type\ttype_name\tnumber\toffset\tscale_code\trange\tkind_code\tposition_a_raw\tposition_b_raw");
  EXPECT_EQ(rows[1],
            "2\tPolygon\t1\t" + std::to_string(recordPosition(olderVersion(), 2, 1)) + "\t6\t72\t\t201000\t-200007");
  EXPECT_EQ(rows.back(),
            "9\tBuilding\t4\t" + std::to_string(recordPosition(olderVersion(), 9, 4)) + "\t6\t72\t40\t904000\t-900028");
  // By offset, and by place in the same version: EDITED's bytes either way.
  for (const std::vector<std::string>& match :
       {std::vector<std::string>{}, std::vector<std::string>{"--match", "place"}}) {
    std::vector<std::string> args = {"--apply", "plan.tsv", "--output", "AGAIN", "--force", "OLD"};
    args.insert(args.begin() + 2, match.begin(), match.end());
    RunResult r = runWith(args);
    SCOPED_TRACE(joined(args));
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("AGAIN.sc1"), dir.read("EDITED.sc1"));
  }
  // Files that agree give a plan of no rows.
  RunResult same = runWith({"--compare", "OLD", "OLD", "--format", "plan"});
  EXPECT_EQ(same.exitStatus, 0);
  EXPECT_EQ(lines(same.out).size(), 1u);
}

TEST_F(Carry, RowsFoundOnceAreAppliedAsAnEditByNumberAndTheOthersAreToldAndLeftOut) {
  tune();
  RunResult r = runWith({"--apply", "plan.tsv", "--match", "place", "--output", "CARRIED", "NEW"});
  ASSERT_EQ(r.exitStatus, 3) << r.err;
  // The kept object of each type is the fourth of the newer version.
  std::vector<std::string> byNumber = {"--enlarge", "16", "--range", "10", "--output", "BYNUMBER", "NEW"};
  for (int type : TYPES) byNumber.push_back(std::to_string(type) + ":4");
  ASSERT_EQ(runWith(byNumber).exitStatus, 0);
  EXPECT_EQ(dir.read("CARRIED.sc1"), dir.read("BYNUMBER.sc1"));
  EXPECT_NE(r.out.find("CARRIED.sc1 written: 7 objects changed, 0 skipped; 7 rows applied, 21 left out\n"),
            std::string::npos)
      << r.out;

  // Each row left out on a line of its own: the first object removed, the
  // second moved, the fourth ambiguous; in the plan's order.
  std::vector<std::string> told = lines(r.err);
  ASSERT_EQ(told.size(), 21u) << r.err;
  for (size_t t = 0; t < std::size(TYPES); ++t) {
    int type = TYPES[t];
    for (int i : {1, 2, 4}) {
      size_t line = 2 + 4 * t + static_cast<size_t>(i - 1);
      const std::string& text = told[3 * t + (i == 4 ? 2 : static_cast<size_t>(i - 1))];
      SCOPED_TRACE(text);
      sceneryimage::RecordFields place = placeOf(type, i);
      std::string where = "sc1resize: plan line " + std::to_string(line) + ": ";
      std::string at = "at A " + std::to_string(place.positionA) + " B " + std::to_string(place.positionB) +
                       (type == 9 ? " kind 40" : "");
      EXPECT_TRUE(text.starts_with(where + (i == 4 ? "ambiguous: 2 objects are " : "not found: no "))) << text;
      EXPECT_NE(text.find(at + " in NEW.sc1"), std::string::npos) << text;
      if (i == 4) {
        EXPECT_NE(text.find("(the first " + std::to_string(type) + ":5 "), std::string::npos) << text;
      }
      EXPECT_TRUE(text.ends_with("; the row is left out")) << text;
    }
  }

  // The JSON report lists them, with the counts; a dry run tells the same and writes nothing.
  RunResult json =
      runWith({"--apply", "plan.tsv", "--match", "place", "--output", "DRY", "--format", "json", "--dry-run", "NEW"});
  ASSERT_EQ(json.exitStatus, 3) << json.err;
  EXPECT_FALSE(dir.exists("DRY.sc1"));
  nlohmann::json report = nlohmann::json::parse(json.out);
  EXPECT_EQ(report["rows_applied"], 7);
  EXPECT_EQ(report["rows_left_out"], 21);
  EXPECT_EQ(report["changed"], 7);
  ASSERT_EQ(report["left_out"].size(), 21u);
  const nlohmann::json& first = report["left_out"][0];
  EXPECT_EQ(first["line"], 2);
  EXPECT_EQ(first["type"], 2);
  EXPECT_EQ(first["position_a_raw"], 201000);
  EXPECT_EQ(first["position_b_raw"], -200007);
  EXPECT_EQ(first["reason"], "not_found");
  EXPECT_EQ(first["message"], told[0].substr(std::string("sc1resize: ").size()));
  const nlohmann::json& ambiguous = report["left_out"][20];
  EXPECT_EQ(ambiguous["reason"], "ambiguous");
  EXPECT_EQ(ambiguous["objects"], 2);
  EXPECT_EQ(ambiguous["kind_code"], 40);
}

TEST_F(Carry, StatusesZeroThreeAndOneAsTheRowsAreAppliedLeftOutOrNone) {
  tune();
  // Only the rows of the objects kept: every one applied.
  std::string plan = readText("plan.tsv");
  std::vector<std::string> rows = lines(plan);
  std::string kept = rows[0] + "\n", gone = rows[0] + "\n";
  for (size_t i = 1; i < rows.size(); ++i) ((i - 1) % 4 == 2 ? kept : gone) += rows[i] + "\n";
  writeText("kept.tsv", kept);
  writeText("gone.tsv", gone);
  struct Case {
    const char* plan;
    int status;
    bool written;
    size_t told;
  };
  for (const Case& c : {Case{"kept.tsv", 0, true, 0}, Case{"plan.tsv", 3, true, 21}, Case{"gone.tsv", 1, false, 22}}) {
    SCOPED_TRACE(c.plan);
    dir.remove("NEW_.sc1");
    RunResult r = runWith({"--apply", c.plan, "--match", "place", "NEW"});
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    EXPECT_EQ(dir.exists("NEW_.sc1"), c.written);
    EXPECT_EQ(lines(r.err).size(), c.told) << r.err;
    if (!c.written) {
      EXPECT_TRUE(r.err.ends_with("sc1resize: nothing to apply: no row of the plan finds its object in NEW.sc1\n"))
          << r.err;
    }
  }
  // A row whose object holds its values already counts as applied.
  RunResult again = runWith({"--apply", "plan.tsv", "--match", "place", "--output", "TWICE", "EDITED"});
  EXPECT_EQ(again.exitStatus, 1) << again.err;
  EXPECT_NE(again.err.find("every object in the plan has its values already"), std::string::npos) << again.err;
  // And so do those of a file that holds the values where others are left out: nothing to write.
  ASSERT_EQ(runWith({"--apply", "kept.tsv", "--match", "place", "NEW"}).exitStatus, 0);
  RunResult mixed = runWith({"--apply", "plan.tsv", "--match", "place", "--output", "PART", "NEW_"});
  EXPECT_EQ(mixed.exitStatus, 1) << mixed.err;
  EXPECT_EQ(lines(mixed.err).size(), 22u) << mixed.err;
  EXPECT_FALSE(dir.exists("PART.sc1"));
}

TEST_F(Carry, AListingOfTheOlderVersionIsAPlanByPlaceInTsvAndJson) {
  // The listing's ScaleCode column set to 6 for every object of OLD.
  RunResult tsv = shell(
      "sc1resize --list OLD --format tsv | awk -F'\\t' -v OFS='\\t' 'NR > 1 { $8 = 6 } { print }' >old.tsv"
      " && sc1resize --apply old.tsv --match place --output FROMTSV NEW");
  ASSERT_EQ(tsv.exitStatus, 3) << tsv.err;
  RunResult json = shell(
      "sc1resize --list OLD --format json | jq -c '.objects[] | .scale_code = 6' >old.jsonl"
      " && sc1resize --apply old.jsonl --match place --output FROMJSON NEW");
  ASSERT_EQ(json.exitStatus, 3) << json.err;
  EXPECT_EQ(lines(json.err).size(), lines(tsv.err).size());
  // The listing's whole document, laid out over many lines, read by the stream.
  RunResult document = shell(
      "sc1resize --list OLD --format json | jq '.objects[].scale_code = 6' >old.json"
      " && sc1resize --apply old.json --match place --output FROMDOC NEW");
  ASSERT_EQ(document.exitStatus, 3) << document.err;
  EXPECT_EQ(lines(document.err).size(), lines(tsv.err).size());
  // The same as a plan by offset of the newer version's own listing.
  RunResult byOffset = shell(
      "sc1resize --list NEW --format tsv | awk -F'\\t' -v OFS='\\t' 'NR > 1 && $3 == 4 { $8 = 6 } { print }'"
      " | sc1resize --apply - --output BYOFFSET NEW");
  ASSERT_EQ(byOffset.exitStatus, 0) << byOffset.err;
  EXPECT_EQ(dir.read("FROMTSV.sc1"), dir.read("BYOFFSET.sc1"));
  EXPECT_EQ(dir.read("FROMJSON.sc1"), dir.read("BYOFFSET.sc1"));
  EXPECT_EQ(dir.read("FROMDOC.sc1"), dir.read("BYOFFSET.sc1"));
  // A listing of many files names the version listed in its file column, which is no refusal by place.
  RunResult many = shell(
      "sc1resize --list --select 2 --select 9 --format tsv OLD | awk -F'\\t' -v OFS='\\t' 'NR > 1 { $9 = 6 } { print }'"
      " >many.tsv && sc1resize --apply many.tsv --match place --output FROMMANY NEW");
  ASSERT_EQ(many.exitStatus, 3) << many.err;
  EXPECT_EQ(lines(many.err).size(), 6u) << many.err;
}

TEST_F(Carry, TheRawPositionsAreTheStoredValuesExactly) {
  // Two positions one stored value apart, which the shown positions round alike.
  std::map<int, std::vector<Bytes>> sections;
  sections[9] = {makeRecord(9, {.positionA = 1000001, .positionB = -3}),
                 makeRecord(9, {.positionA = 1000002, .positionB = -2147483647 - 1})};
  dir.write("NEAR.sc1", makeScenery(sections));
  RunResult tsv = runWith({"--list", "NEAR", "--format", "tsv"});
  std::vector<std::string> rows = lines(tsv.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].ends_with("\tkind_name\tposition_a_raw\tposition_b_raw")) << rows[0];
  EXPECT_TRUE(rows[1].ends_with("\t1000001\t-3")) << rows[1];
  EXPECT_TRUE(rows[2].ends_with("\t1000002\t-2147483648")) << rows[2];
  nlohmann::json listing = nlohmann::json::parse(runWith({"--list", "NEAR", "--format", "json"}).out);
  EXPECT_EQ(listing["objects"][1]["position_a_raw"], 1000002);
  EXPECT_EQ(listing["objects"][1]["position_b_raw"], -2147483648LL);
  // Plain --apply ignores them, whatever they hold.
  writeText("p.tsv", "type\tnumber\toffset\tscale_code\tposition_a_raw\tposition_b_raw\n9\t2\t" +
                         std::to_string(recordPosition(makeScenery(sections), 9, 2)) + "\t6\tnot\tnumbers\n");
  EXPECT_EQ(runWith({"--apply", "p.tsv", "NEAR"}).exitStatus, 0);
  // By place, the one object one stored value away is the one found.
  writeText("q.tsv",
            "type\tnumber\toffset\tscale_code\tposition_a_raw\tposition_b_raw\tkind_code\n9\t1\t0\t6\t1000002\t-"
            "2147483648\t3\n");
  RunResult r = runWith({"--apply", "q.tsv", "--match", "place", "--output", "Q", "NEAR"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out,
            "9:2 Building  ScaleCode 4 -> 6  range 4660 -> 4660\nQ.sc1 written: 1 object changed, 0 skipped; 1 row "
            "applied, 0 left out\n");
}

TEST_F(Carry, ProblemsWithThePlanStillRefuseItWhole) {
  const std::string header = "type\tnumber\toffset\tscale_code\tposition_a_raw\tposition_b_raw\tkind_code\n";
  const std::string good = "9\t1\t0\t6\t903000\t-900021\t40\n";
  struct Case {
    std::string plan;
    std::string problem;
  };
  const Case cases[] = {
      {header + good + "2\t1\t0\t6\tx\t1\t\n",
       "plan line 3: position_a_raw must be a whole number from -2147483648 to 2147483647, not 'x'"},
      {header + good + "2\t1\t0\t6\t1\t2147483648\t\n",
       "plan line 3: position_b_raw must be a whole number from -2147483648 to 2147483647, not '2147483648'"},
      {header + good + "9\t1\t0\t6\t1\t1\t200\n",
       "plan line 3: kind_code must be a whole number from -128 to 127, not '200'"},
      {"type\tnumber\toffset\tscale_code\tposition_a_raw\n9\t1\t0\t6\t1\n",
       "plan line 2: no position_b_raw given, which --match place needs"},
      {header + good + "9\t7\t0\t5\t903000\t-900021\t41\n",
       "plan line 3: the place of plan line 2 is given again with other values"},
      {header + good + "9\t7\t0\t300\t1\t1\t41\n", "plan line 3: scale_code must be 1 to 8, not '300'"},
      {header, "the plan names no object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    writeText("bad.tsv", c.plan);
    RunResult r = runWith({"--apply", "bad.tsv", "--match", "place", "NEW"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "sc1resize: " + c.problem + "\n");
    EXPECT_FALSE(dir.exists("NEW_.sc1"));
  }
  // The same place given twice with the same values is one row.
  writeText("twice.tsv", header + good + good);
  RunResult r = runWith({"--apply", "twice.tsv", "--match", "place", "NEW"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("1 row applied, 0 left out"), std::string::npos) << r.out;
  // --match takes place alone, and only with --apply.
  RunResult offset = runWith({"--apply", "twice.tsv", "--match", "offset", "NEW"});
  EXPECT_EQ(offset.exitStatus, 2);
  EXPECT_EQ(
      offset.err,
      "sc1resize: --match must be place, not 'offset': by offset is --apply without it; try 'sc1resize --help'\n");
  RunResult listed = runWith({"--list", "NEW", "--match", "place"});
  EXPECT_EQ(listed.exitStatus, 2);
  EXPECT_EQ(listed.err, "sc1resize: --match is only taken with --apply; try 'sc1resize --help'\n");
}

TEST_F(Carry, LibraryObjectsAndDestinationsKeepTheirRules) {
  // The example's library gate and building, asked for by place, are skipped.
  RunResult r = shell(
      "sc1resize --list FIELD --format tsv | awk -F'\\t' -v OFS='\\t' 'NR > 1 { $8 = 6 } { print }' >all.tsv"
      " && cp FIELD.sc1 INPLACE.sc1 && sc1resize --apply all.tsv --match place --in-place=.orig INPLACE");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.err.find("8:1 Gate skipped: a library object"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("9:4 Building skipped: a library object"), std::string::npos) << r.err;
  EXPECT_EQ(dir.read("INPLACE.sc1.orig"), dir.read("FIELD.sc1"));
  RunResult byOffset = runWith({"--apply", "all.tsv", "--output", "BYOFFSET", "FIELD"});
  ASSERT_EQ(byOffset.exitStatus, 0) << byOffset.err;
  EXPECT_EQ(dir.read("INPLACE.sc1"), dir.read("BYOFFSET.sc1"));
  // An output in the way is refused as for any plan.
  RunResult inTheWay = runWith({"--apply", "all.tsv", "--match", "place", "--output", "BYOFFSET", "FIELD"});
  EXPECT_EQ(inTheWay.exitStatus, 1);
  EXPECT_NE(inTheWay.err.find("add --force to replace it"), std::string::npos) << inTheWay.err;
}

TEST_F(Carry, APlanOfAFullSectionFindsEveryObjectAmongThoseInserted) {
  constexpr int COUNT = 32767, INSERTED = 100;
  std::vector<Bytes> older, newer;
  for (int i = 0; i < INSERTED; ++i) {
    newer.push_back(makeRecord(9, {.length = 36, .positionA = -1 - i, .positionB = i, .buildingKind = 4}));
  }
  for (int i = 0; i < COUNT; ++i) {
    Bytes record = makeRecord(9, {.length = 36, .positionA = 3 * i, .positionB = -5 * i, .buildingKind = 4});
    older.push_back(record);
    newer.push_back(record);
  }
  dir.write("BIG.sc1", makeScenery({{9, older}}));
  dir.write("BIG2.sc1", makeScenery({{9, newer}}));
  RunResult r = shell(
      "sc1resize --list BIG --format tsv | awk -F'\\t' -v OFS='\\t' 'NR > 1 { $8 = 6 } { print }' >big.tsv"
      " && sc1resize --apply big.tsv --match place --quiet --output CARRIED BIG2");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "CARRIED.sc1 written: 32767 objects changed, 0 skipped; 32767 rows applied, 0 left out\n");
  Bytes expected = makeScenery({{9, newer}});
  size_t scaleCode = static_cast<size_t>(scenery::buildObjectTypeTable()[9].scaleCodeOffset);
  size_t at = recordPosition(expected, 9, INSERTED + 1);
  for (int i = 0; i < COUNT; ++i, at += 36) expected[at + scaleCode] = 6;
  EXPECT_EQ(dir.read("CARRIED.sc1"), expected);
}

// A read of the newer version that fails while its places are looked for
// ends the edit as any failed read does, naming the file, leaving nothing made.
TEST_F(Carry, AFailedReadWhileFindingThePlacesNamesTheFileAndWritesNothing) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  tune();
  std::string folder = realPath(dir.path()) + "/";
  // The first read at a record's place is the walk that finds the places.
  for (const char* injection : {"pread64:error=EIO:when=1", "pread64:error=EIO:when=2"}) {
    SCOPED_TRACE(injection);
    std::vector<std::string> argv = quietStrace({"-f", "-o", "/dev/null", "-P", folder + "NEW.sc1", "-e",
                                                 std::string("inject=") + injection, SC1RESIZE_BINARY});
    argv.insert(argv.end(), {"--apply", "plan.tsv", "--match", "place", "NEW"});
    RunResult r = run(argv, "", {.cwd = dir.path()});
    EXPECT_EQ(r.exitStatus, 255) << r.err;
    EXPECT_TRUE(r.err.ends_with("sc1resize: NEW.sc1: Read error: Input/output error\n")) << r.err;
    EXPECT_FALSE(dir.exists("NEW_.sc1"));
    EXPECT_EQ(hiddenEntries(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace

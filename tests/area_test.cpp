// Selection by area: --within and --near pick, for every listing format and
// for the edits, the objects whose shown position lies in the area, held
// against what the full listing's positions say.
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "support/fixtures.h"

namespace {

using namespace testsupport;
using nlohmann::json;
using sceneryimage::Bytes;
using sceneryimage::makeRecord;

// Stored position words count 65536 to a shown unit, so eight of these steps, the far side of the
// grid, come to 131072 words or 2 shown units.
constexpr int32_t QUARTER = 65536 / 4;  // a quarter of a shown position unit

// A shown value ("16384.2501") in ten-thousandths, read digit by digit.
int64_t steps(const std::string& text) {
  // Working on digits keeps the value exact, where a double could put a point on the wrong side of
  // an edge. The fraction is padded on the right to four digits: "16385.1" becomes "1000" and
  // gives 163851000. Without a point, find returns npos, the whole text is the integer part and
  // the fraction becomes "0000".
  size_t point = text.find('.');
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  fraction.resize(4, '0');
  return std::stoll(text.substr(0, point)) * 10000 + std::stoll(fraction);
}

// Each case states its area twice, as options for the program and as a predicate for the test. The
// two have to be changed together.
struct AreaCase {
  const char* what;
  std::vector<std::string> args;  // the area options, and any OBJECT or --kind
  // Whether an object at shown (a, b), in ten-thousandths, of kind code kind (0
  // for no building) lies in the area.
  std::function<bool(int64_t a, int64_t b, int type, int number, int kind)> holds;
};

// Shown positions of a grid point: the shown value of word 0 is 16384.0001.
constexpr int64_t ORIGIN = 163840001;
// The same distance as QUARTER, but in the ten-thousandths that steps() returns. Grid column i
// lies at ORIGIN + i * STEP, so column 4 is at 163850001, shown as 16385.0001.
constexpr int64_t STEP = 2500;  // a quarter unit

class Area : public SceneryFolder {
 protected:
  // Buildings of two kinds on a 9 by 9 grid a quarter unit apart, a library
  // one among them, polygons on its diagonal, and records too short to hold a
  // position.
  void SetUp() override {
    SceneryFolder::SetUp();
    std::vector<Bytes> buildings, polygons;
    for (int j = 0; j < 9; ++j) {
      for (int i = 0; i < 9; ++i) {
        // The inner loop runs over i, and objects are numbered from 1, so the building at (i, j)
        // is number 9 * j + i + 1. The library one at (4, 4) is therefore 9:41, the name the edit
        // test relies on. Reordering the loops or adding records in front would break that.
        buildings.push_back(makeRecord(9, {.positionA = i * QUARTER,
                                           .positionB = j * QUARTER,
                                           .buildingKind = static_cast<int8_t>((i + j) % 2 ? 40 : 44),
                                           .libraryTag = i == 4 && j == 4}));
      }
      polygons.push_back(makeRecord(2, {.positionA = j * QUARTER, .positionB = j * QUARTER}));
    }
    // The short records go last, as 9:82 and 2:10, so that they don't shift the numbers of the
    // grid objects.
    buildings.push_back(makeRecord(9, {.length = 20}));
    polygons.push_back(makeRecord(2, {.length = 14}));
    dir.write("GRID.sc1", sceneryimage::makeScenery({{2, polygons}, {9, buildings}}));
    // Read once without any area option. This listing is what expected() filters.
    all = json::parse(runWith({"--list", "GRID", "--format", "json"}).out)["objects"];
  }

  // The objects of the full listing that c holds, as "TYPE:NUMBER".
  std::vector<std::string> expected(const AreaCase& c) {
    // Objects are kept in listing order, and the listing test compares whole vectors, so a wrong
    // order or a repeated object fails as well as a missing one.
    std::vector<std::string> objects;
    for (const json& o : all) {
      // A record without a position can lie in no area, so no predicate is asked about it.
      if (o["position_a"].is_null()) continue;
      int kind = o["kind_code"].is_null() ? 0 : o["kind_code"].get<int>();
      if (c.holds(steps(o["position_a"]), steps(o["position_b"]), o["type"], o["number"], kind)) {
        objects.push_back(std::to_string(o["type"].get<int>()) + ":" + std::to_string(o["number"].get<int>()));
      }
    }
    return objects;
  }

  std::vector<std::string> listed(const std::vector<std::string>& args, const char* format) {
    std::vector<std::string> argv = {"--list", "GRID", "--format", format};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = runWith(argv);
    // EXPECT and not ASSERT, because the fatal form needs a function returning void.
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::vector<std::string> objects;
    if (std::string(format) == "json") {
      json document = json::parse(r.out);
      for (const json& o : document["objects"]) {
        objects.push_back(std::to_string(o["type"].get<int>()) + ":" + std::to_string(o["number"].get<int>()));
      }
    } else if (std::string(format) == "tsv") {
      // A row has to follow a newline, which leaves out the first line of the output. The match
      // stops at the tab after the number, so the newline that opens the next row is still there
      // to be found.
      static const std::regex row("\n([0-9])\t[A-Za-z]+\t([0-9]+)\t");
      for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), row); it != std::sregex_iterator(); ++it) {
        objects.push_back(std::string((*it)[1]) + ":" + std::string((*it)[2]));
      }
    } else if (std::string(format) == "text") {
      // One pattern matches either a type heading or an object line. Object lines carry no type of
      // their own, so the last heading seen supplies it.
      static const std::regex line("(?:^|\n)([0-9]): [A-Za-z]+|\n  object ([0-9]+):");
      std::string type;
      for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), line); it != std::sregex_iterator(); ++it) {
        if ((*it)[1].matched) {
          type = (*it)[1];
        } else {
          objects.push_back(type + ":" + std::string((*it)[2]));
        }
      }
    } else {
      static const std::regex mark("<g id=\"o-([0-9])-([0-9]+)\"");
      for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), mark); it != std::sregex_iterator(); ++it) {
        objects.push_back(std::string((*it)[1]) + ":" + std::string((*it)[2]));
      }
      // The drawing's order is not under test, so the marks are sorted by type and then number.
      // The number is compared as an integer, putting 9:9 before 9:10, which a comparison of
      // strings would reverse. Reading the type from x[0] and the number from position 2 needs
      // one-digit types.
      std::sort(objects.begin(), objects.end(), [](const std::string& x, const std::string& y) {
        return std::make_pair(x[0], std::stoi(x.substr(2))) < std::make_pair(y[0], std::stoi(y.substr(2)));
      });
    }
    return objects;
  }

  json all;
};

bool inRectangle(int64_t a, int64_t b, int64_t a1, int64_t b1, int64_t a2, int64_t b2) {
  return a >= std::min(a1, a2) && a <= std::max(a1, a2) && b >= std::min(b1, b2) && b <= std::max(b1, b2);
}

// Comparing squares of integers makes the edge exact: 3 and 4 steps away is 7500² + 10000² =
// 156250000, just 12500², so a radius of 5 steps holds that point.
bool inCircle(int64_t a, int64_t b, int64_t ca, int64_t cb, int64_t r) {
  return (a - ca) * (a - ca) + (b - cb) * (b - cb) <= r * r;
}

// The areas tried, each with its own test of a place.
std::vector<AreaCase> areaCases() {
  // The predicates run after this function has returned, so they capture these by value.
  const int64_t o = ORIGIN, s = STEP;
  return {
      {"a rectangle given by its corners",
       {"--within", "16384.0001,16384.0001,16384.5001,16384.7501"},
       [=](int64_t a, int64_t b, int, int, int) { return inRectangle(a, b, o, o, o + 2 * s, o + 3 * s); }},
      {"the same rectangle by its other corners, in the other order",
       {"--within=16384.5001,16384.0001,16384.0001,16384.7501"},
       [=](int64_t a, int64_t b, int, int, int) { return inRectangle(a, b, o, o, o + 2 * s, o + 3 * s); }},
      {"a rectangle of one point: its edges count",
       {"--within", "16385.0001,16384.2501,16385.0001,16384.2501"},
       [=](int64_t a, int64_t b, int, int, int) { return a == o + 4 * s && b == o + s; }},
      {"a rectangle between the points",
       {"--within", "16384.1,16384.1,16384.2,16384.2"},
       [](int64_t, int64_t, int, int, int) { return false; }},
      {"a circle whose edge passes through points (3, 4, 5)",
       {"--near", "16385.0001,16385.0001", "--radius", "1.25"},
       [=](int64_t a, int64_t b, int, int, int) { return inCircle(a, b, o + 4 * s, o + 4 * s, 5 * s); }},
      {"a circle of radius 0",
       {"--near", "16384.5001,16384.5001", "--radius", "0"},
       [=](int64_t a, int64_t b, int, int, int) { return a == o + 2 * s && b == o + 2 * s; }},
      {"a rectangle and a circle together",
       {"--within", "16384,16384,16386,16384.6", "--near", "16384.0001,16384.0001", "--radius", "1"},
       [=](int64_t a, int64_t b, int, int, int) {
         // These bounds were typed without the final 0001, so they lie off the grid lines: 16384.6
         // takes in row 2 at 163845001 but not row 3 at 163847501.
         return inRectangle(a, b, 163840000, 163840000, 163860000, 163846000) && inCircle(a, b, o, o, 4 * s);
       }},
      {"an area with objects and a kind",
       {"--within", "16384,16384,16386.1,16385.1", "9:10-40", "--kind", "coniferous tree"},
       [=](int64_t a, int64_t b, int type, int number, int kind) {
         // All conditions must hold at once. Kind 40 stands where i + j is odd, which is at the
         // even numbers, so this leaves the sixteen buildings 10, 12, up to 40.
         return type == 9 && number >= 10 && number <= 40 && kind == 40 &&
                inRectangle(a, b, 163840000, 163840000, 163861000, 163851000);
       }},
      {"an area and a type",
       {"--near", "16385,16385", "--radius", "0.8", "polygon"},
       [=](int64_t a, int64_t b, int type, int, int) {
         // On the diagonal, two steps from the centre give about 2 * 5000² = 50000000, within
         // 8000² = 64000000, and three steps give too much. Polygons 3 to 7 remain.
         return type == 2 && inCircle(a, b, 163850000, 163850000, 8000);
       }},
  };
}

TEST_F(Area, EveryListingHoldsTheObjectsWhosePositionLiesInTheArea) {
  // Checked first, since an empty full listing would let empty results agree with each other.
  ASSERT_EQ(all.size(), 81u + 9u + 2u);
  for (const AreaCase& c : areaCases()) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> want = expected(c);
    for (const char* format : {"json", "tsv", "text", "svg"}) {
      SCOPED_TRACE(format);
      EXPECT_EQ(listed(c.args, format), want);
    }
  }
}

TEST_F(Area, AnEditChangesTheObjectsInTheAreaAndNoOthers) {
  for (const AreaCase& c : areaCases()) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> want = expected(c);
    std::vector<std::string> editable;
    for (const std::string& object : want) {
      if (object != "9:41") editable.push_back(object);  // the library object is skipped
    }
    std::vector<std::string> args = {"--reduce", "4", "--output", "BYAREA", "--force", "GRID"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Removed before each run, so that a file from the previous case can't be taken for this one's
    // output.
    dir.remove("BYAREA.sc1");
    RunResult byArea = runWith(args);
    // An area that picks nothing is a failure for an edit, though a listing of it succeeds. The
    // rest is skipped because the run by name would have no object to name.
    if (editable.empty()) {
      EXPECT_EQ(byArea.exitStatus, 1) << byArea.err;
      EXPECT_FALSE(dir.exists("BYAREA.sc1"));
      continue;
    }
    ASSERT_EQ(byArea.exitStatus, 0) << byArea.err;
    std::set<std::string> changed;
    static const std::regex line("(?:^|\n)([0-9]:[0-9]+) [A-Za-z]+  ScaleCode");
    for (auto it = std::sregex_iterator(byArea.out.begin(), byArea.out.end(), line); it != std::sregex_iterator();
         ++it) {
      changed.insert((*it)[1]);
    }
    EXPECT_EQ(changed, std::set<std::string>(editable.begin(), editable.end()));
    // The sizes differ only when 9:41 lies in the area, so the skip message must appear then and
    // be absent otherwise.
    EXPECT_EQ(byArea.err.find("9:41 Building skipped") != std::string::npos, want.size() != editable.size());
    // The same bytes as the edit of those objects named one by one.
    std::vector<std::string> named = {"--reduce", "4", "--output", "BYNAME", "--force", "GRID"};
    named.insert(named.end(), editable.begin(), editable.end());
    ASSERT_EQ(runWith(named).exitStatus, 0);
    EXPECT_EQ(dir.read("BYAREA.sc1"), dir.read("BYNAME.sc1"));
    // A dry run tells the same and writes nothing.
    args[3] = "DRY";
    // Inserting in front moves every argument up by one, so the output name at index 3 has to be
    // replaced before this.
    args.insert(args.begin(), "--dry-run");
    RunResult dry = runWith(args);
    EXPECT_EQ(dry.exitStatus, 0);
    // The last line is left out of the comparison. Searching from size - 2 passes over the final
    // newline and finds the one before it: "a\nb\n" is cut to "a".
    EXPECT_EQ(dry.out.substr(0, dry.out.rfind('\n', dry.out.size() - 2)),
              byArea.out.substr(0, byArea.out.rfind('\n', byArea.out.size() - 2)));
    EXPECT_FALSE(dir.exists("DRY.sc1"));
  }
}

TEST_F(Area, ABadAreaIsAWrongArgument) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // The empty field in "1,2,,4" counts as a field and is reported as a bad position, not as a
  // wrong number of values. 100000.0001 is the smallest step above the upper limit. The last case
  // shows that an edit with neither objects nor an area is refused.
  const Case cases[] = {
      {{"--list", "GRID", "--within", "1,2,3"}, "--within takes A1,B1,A2,B2"},
      {{"--list", "GRID", "--within", "1,2,3,4,5"}, "--within takes A1,B1,A2,B2"},
      {{"--list", "GRID", "--within", "1,2,x,4"}, "'x' is not a position"},
      {{"--list", "GRID", "--within", "1,2,,4"}, "'' is not a position"},
      {{"--list", "GRID", "--within", "1,2,-3,4"}, "'-3' is not a position"},
      {{"--list", "GRID", "--within", "1,2,3.12345,4"}, "with at most four decimals"},
      {{"--list", "GRID", "--within", "1,2,3,100000.0001"}, "from 0 to 100000"},
      {{"--list", "GRID", "--near", "1,2"}, "--near needs --radius"},
      {{"--list", "GRID", "--radius", "2"}, "--radius is only taken with --near"},
      {{"--list", "GRID", "--near", "1", "--radius", "2"}, "--near takes A,B"},
      {{"--list", "GRID", "--near", "1,2", "--radius", "two"}, "--radius 'two' is not a distance"},
      {{"--list", "GRID", "--near", "1,2", "--radius", "1e3"}, "--radius '1e3' is not a distance"},
      {{"--compare", "GRID", "FIELD", "--within", "1,2,3,4"}, "--within cannot be used with --compare"},
      {{"--apply", "plan.tsv", "GRID", "--near", "1,2", "--radius", "1"}, "--near cannot be used with --apply"},
      {{"GRID", "--within", "1,2,3,4"}, "--within is only taken with"},
      {{"--reduce", "4", "GRID"}, "no OBJECT given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    RunResult r = runWith(c.args);
    // Status 2 marks a wrong argument, as distinct from the 1 of an edit whose valid area holds
    // nothing to change.
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

}  // namespace

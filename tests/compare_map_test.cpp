// The maps of what changed: --compare OLD NEW --format svg|html draws NEW,
// rings each object that differs with its change, marks the new ones, and
// draws the ones only in OLD where they were; the statuses are --compare's.
#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "support/fixtures.h"

namespace {

using namespace testsupport;
using nlohmann::json;
using sceneryimage::Bytes;
using sceneryimage::makeRecord;

constexpr int32_t UNIT = 65536;

struct Drawn {
  std::string id, classes, title;
  double x, y;
  std::string ring;  // the ring's class: "ring changed", "ring added", or none
};

std::vector<Drawn> drawnOf(const std::string& svg) {
  static const std::regex mark(
      "<g id=\"((?:o|gone)-[0-9]+-[0-9]+)\" class=\"([^\"]*)\"><title>([^<]*)</title><use href=\"#[a-z0-9]+\" "
      "transform=\"translate\\(([-0-9.]+) ([-0-9.]+)\\) scale\\([0-9.]+\\)\"/>(?:<circle class=\"([^\"]*)\")?");
  std::vector<Drawn> drawn;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), mark); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    drawn.push_back({m[1], m[2], m[3], std::stod(m[4]), std::stod(m[5]), m[6]});
  }
  return drawn;
}

class CompareMap : public SceneryFolder {
 protected:
  // Six buildings a unit apart; NEW has the third enlarged, the last gone and
  // a polygon that OLD lacks.
  void SetUp() override {
    SceneryFolder::SetUp();
    std::vector<Bytes> buildings;
    for (int i = 0; i < 6; ++i) buildings.push_back(makeRecord(9, {.positionA = i * UNIT, .positionB = i * UNIT / 2}));
    dir.write("OLD.sc1", sceneryimage::makeScenery({{9, buildings}}));
    buildings[2][18] = 6;
    buildings.pop_back();
    dir.write("NEW.sc1", sceneryimage::makeScenery(
                             {{2, {makeRecord(2, {.positionA = UNIT, .positionB = 2 * UNIT})}}, {9, buildings}}));
  }

  // What --compare tells, object by object, read from its json: "9:3" -> fields.
  std::map<std::string, std::vector<std::string>> differences() {
    json document = json::parse(runWith({"--compare", "OLD", "NEW", "--format", "json"}).out);
    std::map<std::string, std::vector<std::string>> found;
    for (const json& d : document["differences"]) {
      if (d["number"].is_null()) continue;
      found[std::to_string(d["type"].get<int>()) + ":" + std::to_string(d["number"].get<int>())].push_back(d["field"]);
    }
    return found;
  }
};

TEST_F(CompareMap, TheSvgRingsWhatChangedMarksWhatIsNewAndShowsWhatWent) {
  std::map<std::string, std::vector<std::string>> told = differences();
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told["9:3"], (std::vector<std::string>{"scale_code"}));
  EXPECT_EQ(told["9:6"], (std::vector<std::string>{"present"}));
  EXPECT_EQ(told["2:1"], (std::vector<std::string>{"present"}));

  RunResult r = runWith({"--compare", "OLD", "NEW", "--format", "svg"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "");
  std::vector<Drawn> drawn = drawnOf(r.out);
  std::map<std::string, Drawn> byId;
  for (const Drawn& d : drawn) byId[d.id] = d;
  // Every object of NEW, and the one that went.
  ASSERT_EQ(drawn.size(), 7u) << r.out;
  for (const char* id : {"o-2-1", "o-9-1", "o-9-2", "o-9-3", "o-9-4", "o-9-5", "gone-9-6"}) {
    EXPECT_EQ(byId.count(id), 1u) << id;
  }
  for (const auto& [id, d] : byId) {
    SCOPED_TRACE(id);
    if (id == "o-9-3") {
      EXPECT_EQ(d.ring, "ring changed");
      EXPECT_NE(d.title.find("changed: ScaleCode 4 -&gt; 6"), std::string::npos) << d.title;
    } else if (id == "o-2-1") {
      EXPECT_EQ(d.ring, "ring added");
      EXPECT_NE(d.title.find("new: only in this file"), std::string::npos) << d.title;
    } else if (id == "gone-9-6") {
      EXPECT_EQ(d.classes, "gone");
      EXPECT_NE(d.title.find("9:6 removed: only in OLD.sc1, 9:6 Building  A 16389.0001, B 16386.5001"),
                std::string::npos)
          << d.title;
    } else {
      EXPECT_EQ(d.ring, "");
    }
  }
  // The one that went, where it was: on the line of the others, a unit on.
  double step = byId["o-9-2"].x - byId["o-9-1"].x;
  EXPECT_NEAR(byId["gone-9-6"].x - byId["o-9-5"].x, step, 0.02);
  EXPECT_NEAR(byId["gone-9-6"].y - byId["o-9-5"].y, -step / 2, 0.02);
  // Not drawn as a library object is.
  EXPECT_EQ(byId["gone-9-6"].classes.find("lib"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with("</svg>\n"));

  // The same file against itself: nothing ringed, status 0.
  RunResult same = runWith({"--compare", "NEW", "NEW", "--format", "svg"});
  EXPECT_EQ(same.exitStatus, 0);
  EXPECT_EQ(same.out.find("class=\"ring"), std::string::npos);
  EXPECT_EQ(same.out.find("id=\"gone-"), std::string::npos);
}

// A label beside a ringed mark starts beyond the ring, where it once lay under it.
TEST_F(CompareMap, TheLabelsOfRingedMarksLieBeyondTheirRings) {
  RunResult r = runWith({"--compare", "OLD", "NEW", "--format", "svg"});
  EXPECT_EQ(r.exitStatus, 1);
  static const std::regex ring(
      "<g id=\"o-([0-9]+-[0-9]+)\"[^\n]*<circle class=\"ring [a-z]+\" cx=\"([-0-9.]+)\" cy=\"([-0-9.]+)\" "
      "r=\"([0-9.]+)\"/>");
  static const std::regex label("<text id=\"l-([0-9]+-[0-9]+)\" x=\"([-0-9.]+)\" y=\"([-0-9.]+)\">([^<]*)</text>");
  std::map<std::string, std::array<double, 3>> rings;
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), ring); it != std::sregex_iterator(); ++it) {
    rings[(*it)[1]] = {std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])};
  }
  ASSERT_EQ(rings.size(), 2u);  // 9:3 changed, 2:1 new
  size_t checked = 0;
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), label); it != std::sregex_iterator(); ++it) {
    auto at = rings.find((*it)[1]);
    if (at == rings.end()) continue;
    SCOPED_TRACE(std::string((*it)[4]));
    // The label's box: 10 px text, at most 6.6 px a character, its baseline 9.5 px below its top.
    double x0 = std::stod((*it)[2]), y0 = std::stod((*it)[3]) - 9.5;
    double x1 = x0 + 6.6 * static_cast<double>((*it)[4].length()), y1 = y0 + 12;
    auto [cx, cy, radius] = at->second;
    double dx = std::max({x0 - cx, 0.0, cx - x1}), dy = std::max({y0 - cy, 0.0, cy - y1});
    EXPECT_GE(std::hypot(dx, dy), radius + 1) << "the ring's stroke, 2 px wide, reaches into the label";
    ++checked;
  }
  EXPECT_EQ(checked, 2u);
}

TEST_F(CompareMap, ThePageCarriesTheChangesForItsDetails) {
  RunResult r = runWith({"--compare", "OLD", "NEW", "--format", "html"});
  EXPECT_EQ(r.exitStatus, 1);
  // The objects' rows, one a line of the rows' element, and the note kinds
  // among the arrays (one byte an object, in base64).
  const std::string opening = "<script type=\"text/plain\" id=\"rows\">";
  size_t start = r.out.find(opening);
  ASSERT_NE(start, std::string::npos);
  start += opening.size();
  std::string text = r.out.substr(start, r.out.find("</script>", start) - start);
  std::map<std::string, json> objects;
  std::vector<std::string> order;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Each line is the row's JSON; its words begin with the object's name.
    json o = json::parse(line);
    std::string words = o[2].get<std::string>();
    order.push_back(words.substr(0, words.find(' ')));
    objects[order.back()] = o;
  }
  ASSERT_EQ(objects.size(), 6u);
  std::smatch notes;
  ASSERT_TRUE(std::regex_search(r.out, notes, std::regex("\"note\":\"([A-Za-z0-9+/=]*)\"")));
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<int> kinds;
  std::string coded = notes[1];
  for (size_t at = 0; at + 4 <= coded.size(); at += 4) {
    uint32_t word = 0;
    int bytes = 3;
    for (size_t i = 0; i < 4; ++i) {
      if (coded[at + i] == '=') --bytes;
      word = word << 6 | static_cast<uint32_t>(coded[at + i] == '=' ? 0 : letters.find(coded[at + i]));
    }
    for (int i = 0; i < bytes; ++i) kinds.push_back(static_cast<int>(word >> (16 - 8 * i) & 0xFF));
  }
  ASSERT_EQ(kinds.size(), 6u);
  std::map<std::string, int> kindOf;
  for (size_t i = 0; i < order.size(); ++i) kindOf[order[i]] = kinds[i];
  EXPECT_EQ(objects["9:3"].size(), 7u);
  EXPECT_EQ(kindOf["9:3"], 1);
  EXPECT_EQ(objects["9:3"][6], "ScaleCode 4 -> 6");
  EXPECT_EQ(kindOf["2:1"], 2);
  EXPECT_EQ(kindOf["9:1"], 0);
  EXPECT_EQ(objects["9:1"].size(), 6u);
  // The place as stored, for a plan that finds its objects by place; the kind a building's only.
  EXPECT_EQ(objects["9:3"][4], 2 * UNIT);
  EXPECT_EQ(objects["9:3"][5], UNIT);
  EXPECT_TRUE(objects["9:3"][3].is_number_integer());
  EXPECT_EQ(objects["2:1"][4], UNIT);
  EXPECT_EQ(objects["2:1"][5], 2 * UNIT);
  EXPECT_TRUE(objects["2:1"][3].is_null());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\"removed\":(\\[[^\\n]*?\\]\\])")));
  json removed = json::parse(std::string(m[1]));
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0][0], 9);
  EXPECT_EQ(removed[0][1], 6);
  EXPECT_EQ(removed[0][2], 16389.0001);
  EXPECT_EQ(removed[0][3], 16386.5001);
  EXPECT_NE(r.out.find("\"old\":\"OLD.sc1\""), std::string::npos);
}

TEST_F(CompareMap, ACutOffFileStillGivesAWholeMapAndStatus255) {
  Bytes cut = dir.read("NEW.sc1");
  cut.resize(cut.size() - 5);
  dir.write("CUT.sc1", cut);
  for (const char* format : {"svg", "html"}) {
    SCOPED_TRACE(format);
    RunResult r = runWith({"--compare", "OLD", "CUT", "--format", format});
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.err,
              "sc1resize: CUT.sc1: Read error: the file ended too early: it is 264 bytes long, and the record of 9:5 "
              "Building at offset 228 runs to 268\n");
    EXPECT_TRUE(r.out.ends_with(std::string(format) == "svg" ? "</svg>\n" : "</html>\n"));
  }
}

}  // namespace

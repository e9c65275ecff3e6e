// The map: a well-formed SVG document with one mark per drawn object, at the
// place its coordinates give, with the text listing's words as its tooltip;
// rendered, its marks show.
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "support/fixtures.h"

namespace {

using namespace testsupport;
using nlohmann::json;
using sceneryimage::Bytes;
using sceneryimage::makeRecord;

// Positions are fixed-point numbers with 16 bits of fraction: 65536 is one unit, so UNIT / 5 in a
// test below is a step of 0.2 as shown.
constexpr int32_t UNIT = 65536;  // one shown position unit in a position word

// Asks the shell for the tool and goes by the exit status alone. The name is put into the command
// unquoted, so it has to be a plain word.
bool haveTool(const std::string& name) {
  return run({"sh", "-c", "command -v " + name + " >/dev/null"}, "").exitStatus == 0;
}

// What one mark's markup tells, as marksOf reads it. The radius is the scale given to the shared
// symbol, in the picture's pixels like x and y.
struct Mark {
  std::string id;
  std::string classes;
  std::string title;
  double x, y, radius;
  bool labelled;  // a label for it in the labels' layer
};

// Undoes the escaping of markup so that a tooltip can be compared with plain listing text.
std::string unescape(std::string text) {
  // "&amp;" has to be last. The text "&amp;lt;" stands for "&lt;"; undone first, it would leave an
  // entity that the later passes turn into "<".
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    // The search goes on one character after the replacement, so a "&" just put back is not read
    // again as the start of the same entity.
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::strlen(entity), plain);
    }
  }
  return text;
}

struct Label {
  std::string id;  // the labelled mark's
  std::string text;
  double x, y;  // the start of its baseline
};

// Every label in a map's labels' layer.
std::vector<Label> labelsOf(const std::string& svg) {
  // Reads markup written exactly this way. The digits of the label's id are those of its mark, so
  // "l-9-3" is turned into "o-9-3" below and can be looked up among the marks.
  static const std::regex label("<text id=\"l-([0-9]+-[0-9]+)\" x=\"([-0-9.]+)\" y=\"([-0-9.]+)\">([^<]*)</text>");
  std::vector<Label> labels;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    labels.push_back({"o-" + std::string(m[1]), m[4], std::stod(m[2]), std::stod(m[3])});
  }
  return labels;
}

// Every mark in a map, in document order.
std::vector<Mark> marksOf(const std::string& svg) {
  // A group that is written in any other way is passed over without a word. For that reason tests
  // also count the plain text that opens a mark and compare the two numbers.
  static const std::regex mark(
      "<g id=\"(o-[0-9]+-[0-9]+)\" class=\"([^\"]*)\"><title>([^<]*)</title><use href=\"#s[0-9]\" "
      "transform=\"translate\\(([-0-9.]+) ([-0-9.]+)\\) scale\\(([0-9.]+)\\)\"/>(<circle [^>]*>)?</g>");
  // Labels lie in a layer of their own, apart from the marks, so their ids are gathered first and
  // each mark is then looked up among them.
  std::set<std::string> labelled;
  for (const Label& label : labelsOf(svg)) labelled.insert(label.id);
  std::vector<Mark> marks;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), mark); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    marks.push_back(
        {m[1], m[2], unescape(m[3]), std::stod(m[4]), std::stod(m[5]), std::stod(m[6]), labelled.count(m[1]) > 0});
  }
  return marks;
}

// Counts the places where the text occurs. The search moves on by one character, so occurrences
// that overlap would each count.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The text listing's words for each object, as "TYPE:NUMBER Name  words", its
// coordinates "B: A" named as the map names them, "A a, B b".
std::map<std::string, std::string> textListingTitles(const std::string& listing) {
  std::map<std::string, std::string> titles;
  std::istringstream in(listing);
  std::string line, type, name;
  static const std::regex section("([0-9]): (.*)");
  static const std::regex object("  object ([0-9]+): ([0-9.]+): ([0-9.]+)(.*)");
  std::smatch m;
  // A section line sets the type and name for the object lines under it, so the order of the lines
  // matters. Lines of neither form, such as damaged records, are passed over and get no title.
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, section)) {
      type = m[1];
      name = m[2];
    } else if (std::regex_match(line, m, object)) {
      // The listing gives B before A and the map A before B, so the two are swapped here. Under
      // "9: Building", the line "  object 3: 16389.0001: 16384.0001  ScaleCode 4" becomes "9:3
      // Building  A 16384.0001, B 16389.0001  ScaleCode 4".
      titles["o-" + type + "-" + std::string(m[1])] = type + ":" + std::string(m[1]) + " " + name + "  A " +
                                                      std::string(m[3]) + ", B " + std::string(m[2]) +
                                                      std::string(m[4]);
    }
  }
  return titles;
}

// Python's own zlib decodes the PNG that rsvg-convert writes: 8-bit RGB(A).
const char PNG_PIXELS[] = R"(
import sys, zlib, struct
data = open(sys.argv[1], 'rb').read()
pos, idat = 8, b''
while pos < len(data):
    n, = struct.unpack('>I', data[pos:pos + 4]); kind = data[pos + 4:pos + 8]; body = data[pos + 8:pos + 8 + n]
    pos += 12 + n
    if kind == b'IHDR': w, h, depth, colour = struct.unpack('>IIBB', body[:10])
    elif kind == b'IDAT': idat += body
raw = zlib.decompress(idat); bpp = 4 if colour == 6 else 3; stride = w * bpp
extent = sys.argv[2:] == ['extent']
wanted = [] if extent else [tuple(map(int, a.split(','))) for a in sys.argv[2:]]
last = h - 1 if extent else max(y for x, y in wanted); rows = []; prev = bytearray(stride); i = 0
for y in range(last + 1):
    f = raw[i]; line = bytearray(raw[i + 1:i + 1 + stride]); i += 1 + stride
    for x in range(stride):
        a = line[x - bpp] if x >= bpp else 0; b = prev[x]; c = prev[x - bpp] if x >= bpp else 0
        if f == 1: line[x] = (line[x] + a) & 255
        elif f == 2: line[x] = (line[x] + b) & 255
        elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line); prev = line
for x, y in wanted: print(' '.join(str(v) for v in rows[y][x * bpp:x * bpp + 3]))
if extent:  # the width, and the rightmost column that is not white
    inked = [x for x in range(w) if any(min(row[x * bpp:x * bpp + 3]) < 250 for row in rows)]
    print(w, max(inked))
)";

// The folder fixture with a longer time limit and what the map tests share. Its runWith hides the
// base class's function of that name, so inside this fixture's tests a plain call gets the limit
// of 60 seconds.
class Map : public SceneryFolder {
 protected:
  // Large maps take their time under a sanitizer.
  RunResult runWith(const std::vector<std::string>& args) {
    return SceneryFolder::runWith(args, RunOptions{.timeoutSeconds = 60});
  }

  void expectWellFormed(const std::string& svg) {
    // Without the tool this check is left out with a note and the rest of the test still runs. The
    // regular expressions of the other checks would accept a document that is not XML, so this is
    // the one place where the whole is parsed.
    if (!haveTool("xmllint")) {
      std::cout << "xmllint (libxml2-utils) is not installed: the document is not checked as XML\n";
      return;
    }
    dir.write("check.svg", Bytes(svg.begin(), svg.end()));
    RunResult r = run({"xmllint", "--noout", dir.file("check.svg")}, "");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
  }

  // Buildings and a polygon at known places, one a library object.
  Bytes placedObjects() {
    // The places are chosen so that each direction can be measured alone: buildings 1 and 2 differ
    // in A by 10 units, 1 and 3 in B by 5, and the polygon lies 3 along and 8 up. Building 4
    // carries the library tag.
    return sceneryimage::makeScenery({
        {2, {makeRecord(2, {.positionA = 3 * UNIT, .positionB = 8 * UNIT})}},
        {9,
         {makeRecord(9, {.positionA = 0, .positionB = 0}), makeRecord(9, {.positionA = 10 * UNIT, .positionB = 0}),
          makeRecord(9, {.positionA = 0, .positionB = 5 * UNIT, .buildingKind = 40}),
          makeRecord(9, {.positionA = 5 * UNIT, .positionB = 5 * UNIT, .buildingKind = 44, .libraryTag = true})}},
    });
  }
};

TEST_F(Map, EachObjectIsAMarkWhereItsCoordinatesPutIt) {
  dir.write("PLACED.sc1", placedObjects());
  RunResult r = runWith({"--list", "PLACED", "--format", "svg"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  expectWellFormed(r.out);
  std::vector<Mark> marks = marksOf(r.out);
  // Four buildings and one polygon. The later checks index into this list, so the test stops here
  // if the count is off.
  ASSERT_EQ(marks.size(), 5u);
  std::vector<std::string> ids;
  for (const Mark& mark : marks) ids.push_back(mark.id);
  // Buildings first, so that the polygon is drawn over them.
  EXPECT_EQ(ids, (std::vector<std::string>{"o-9-1", "o-9-2", "o-9-3", "o-9-4", "o-2-1"}));
  // Compares with the bare opening text, so a mark written in a form the pattern does not know
  // cannot go unseen.
  EXPECT_EQ(count(r.out, "<g id=\"o-"), 5u);

  // The tooltips are the text listing's words, object by object.
  std::map<std::string, std::string> titles = textListingTitles(runWith({"--list", "PLACED"}).out);
  // With as many titles as marks, a mark without a title in the listing would be compared with an
  // empty string, which the map's lookup puts in, and fail.
  ASSERT_EQ(titles.size(), marks.size());
  for (const Mark& mark : marks) EXPECT_EQ(mark.title, titles[mark.id]);
  EXPECT_EQ(marks[2].title,
            "9:3 Building  A 16384.0001, B 16389.0001  ScaleCode 4  range 4660 (644.54 nm)  Coniferous tree");

  // Position A runs to the right and B up, both on one scale.
  const Mark& origin = marks[0];
  // Pixels per unit, taken from the two buildings 10 units apart in A. All other distances, in B
  // as well, are checked against this one value.
  double scale = (marks[1].x - origin.x) / 10;
  EXPECT_GT(scale, 0);
  EXPECT_NEAR(marks[1].y, origin.y, 0.01);
  // The picture's y grows downwards, so the object with the greater B has the smaller y, and the
  // difference is taken the other way round than for x.
  EXPECT_NEAR(origin.y - marks[2].y, 5 * scale, 0.02);
  EXPECT_NEAR(marks[2].x, origin.x, 0.01);
  EXPECT_NEAR(marks[4].x - origin.x, 3 * scale, 0.02);
  EXPECT_NEAR(origin.y - marks[4].y, 8 * scale, 0.02);
  // The axes' numbers are on the same scale: a tick's place gives its value.
  static const std::regex tick("<text class=\"tick-(a|b)\" x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"[^>]*>([-0-9.]+)</text>");
  int ticks = 0;
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), tick); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    double value = std::stod(m[4]);
    if (m[1] == "a") {
      // 16384.0001 is how position 0 is shown, and the first building lies there. A tick marked
      // 16390 therefore has to stand 5.9999 units to the right of it.
      EXPECT_NEAR(std::stod(m[2]), origin.x + (value - 16384.0001) * scale, 0.05) << m[0];
    } else {
      EXPECT_NEAR(std::stod(m[3]), origin.y - (value - 16384.0001) * scale, 0.05) << m[0];
    }
    // Round steps: 1, 2 or 5 times a power of ten.
    ++ticks;
  }
  EXPECT_GE(ticks, 6);
  EXPECT_NE(r.out.find(">position A"), std::string::npos);
  EXPECT_NE(r.out.find(">position B"), std::string::npos);

  // The library object reads as one that cannot be changed, and the legend says so.
  EXPECT_EQ(marks[3].classes, "m t9 lib");
  EXPECT_EQ(marks[0].classes, "m t9");
  EXPECT_NE(r.out.find("library object, cannot be changed (1)"), std::string::npos);
  EXPECT_NE(r.out.find(">2 Polygon (1)<"), std::string::npos);
  EXPECT_NE(r.out.find(">9 Building (4)<"), std::string::npos);
  // The file has no roads, so the legend must not have a line for them.
  EXPECT_EQ(r.out.find(">4 Road"), std::string::npos);
  for (const Mark& mark : marks) EXPECT_TRUE(mark.labelled) << mark.id;
}

TEST_F(Map, MarksGrowWithTheScaleCode) {
  RunResult before = runWith({"--list", "FIELD", "9:3", "--format", "svg"});
  // The output takes the default name FIELD_, which the next listing reads. Only object 9:3 is
  // enlarged, and both maps select it, so the one mark in each is the same object.
  ASSERT_EQ(runWith({"--enlarge", "256", "--range", "10", "FIELD", "9:3"}).exitStatus, 0);
  RunResult after = runWith({"--list", "FIELD_", "9:3", "--format", "svg"});
  ASSERT_EQ(marksOf(before.out).size(), 1u);
  ASSERT_EQ(marksOf(after.out).size(), 1u);
  EXPECT_GT(marksOf(after.out)[0].radius, marksOf(before.out)[0].radius);
}

TEST_F(Map, PicturesOfOddFilesAreWholeAndSayWhatIsLeftOut) {
  Bytes cut = sceneryimage::makeExampleScenery();
  cut.resize(cut.size() - 5);
  struct Case {
    const char* what;
    std::string name;
    Bytes image;
    std::vector<std::string> selection;
    int status;
    size_t marks;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"an empty file", "EMPTY", sceneryimage::makeScenery({}), {}, 0, 0, {">0 objects drawn<"}},
      {"an empty section selected", "FIELD", {}, {"river"}, 0, 0, {">0 objects drawn<"}},
      {"one object", "FIELD", {}, {"9:3"}, 0, 1, {">1 object drawn<"}},
      {"all at one point",
       "SAME",
       sceneryimage::makeScenery({{9, {makeRecord(9, {}), makeRecord(9, {}), makeRecord(9, {})}}}),
       {},
       0,
       3,
       {">3 objects drawn<", "(3 objects at this place)</title>", "<text class=\"n\""}},
      {"short and damaged records",
       "ODD",
       sceneryimage::makeScenery({{9, {makeRecord(9, {.length = 20}), makeRecord(9, {}), Bytes{0x3E, 0x01, 0x00}}},
                                  {2, {makeRecord(2, {.length = 24})}}}),
       {},
       0,
       2,
       {">2 objects drawn<", ">2 records not drawn:<", ">  1 too short to hold coordinates<",
        ">  1 damaged, ending the section<"}},
      {"a cut-off record",
       "CUT",
       cut,
       {},
       255,
       10,
       {">10 objects drawn<", ">1 record not drawn:<", ">  1 cut off by the end of the file<"}},
      {"a name to escape",
       "A&B<\"C\"",
       sceneryimage::makeExampleScenery(),
       {"9:1"},
       0,
       1,
       {"<title>Objects in A&amp;B&lt;&quot;C&quot;.sc1</title>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Windows holds no file name with these characters.
    if (testingWindowsProgram() && c.name.find_first_of("<\"") != std::string::npos) continue;
    if (!c.image.empty()) dir.write(c.name + ".sc1", c.image);
    std::vector<std::string> args = {"--list", c.name};
    args.insert(args.end(), c.selection.begin(), c.selection.end());
    args.push_back("--format=svg");
    RunResult r = runWith(args);
    EXPECT_EQ(r.exitStatus, c.status);
    // Only the cut-off one fails, where its last building is cut off.
    EXPECT_EQ(r.err, c.status == 255 ? "sc1resize: " + c.name +
                                           ".sc1: Read error: the file ended too early: it is 413 bytes long, and the "
                                           "record of 9:5 Building at offset 377 runs to 417\n"
                                     : "");
    expectWellFormed(r.out);
    EXPECT_EQ(marksOf(r.out).size(), c.marks);
    EXPECT_EQ(count(r.out, "<g id=\"o-"), c.marks);
    EXPECT_TRUE(r.out.ends_with("</svg>\n"));
    for (const std::string& words : c.says) EXPECT_NE(r.out.find(words), std::string::npos) << words << "\n" << r.out;
    // The picture has a size however few its objects, and fits its window.
    static const std::regex size("<svg [^>]*width=\"100%\" height=\"100%\" viewBox=\"0 0 ([0-9]+) ([0-9]+)\"");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, size));
    EXPECT_GT(std::stoi(m[1]), 500);
    EXPECT_GT(std::stoi(m[2]), 500);
  }
}

TEST_F(Map, ANameThatIsNotUtf8StaysWellFormed) {
  if (testingWindowsProgram()) GTEST_SKIP() << "only POSIX names hold bytes that are no text";
  // The byte FF occurs nowhere in UTF-8, and XML without another declared encoding has to be
  // UTF-8, so the raw name would make the document malformed. It shows up as EF BF BD, the
  // replacement character U+FFFD.
  dir.write("F\xff.sc1", sceneryimage::makeExampleScenery());
  RunResult r = runWith({"--list", "F\xff", "--format", "svg"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find("<title>Objects in F\xef\xbf\xbd.sc1</title>"), std::string::npos);
  expectWellFormed(r.out);
}

// The one test that looks at pixels: the SVG becomes a PNG, a Python script reads points from it,
// and the colours at two marks and a corner are compared. Both tools are needed, so without either
// the test is skipped.
TEST_F(Map, ItRendersWithTheMarksShowing) {
  for (const char* tool : {"rsvg-convert", "python3"}) {
    if (!haveTool(tool))
      GTEST_SKIP() << tool << " is not installed (librsvg2-bin, python3): the picture is not rendered";
  }
  dir.write("PLACED.sc1", placedObjects());
  RunResult r = runWith({"--list", "PLACED", "--format", "svg"});
  ASSERT_EQ(r.exitStatus, 0);
  dir.write("map.svg", Bytes(r.out.begin(), r.out.end()));
  RunResult png = run({"rsvg-convert", "-o", dir.file("map.png"), dir.file("map.svg")}, "");
  ASSERT_EQ(png.exitStatus, 0) << png.err;
  std::vector<Mark> marks = marksOf(r.out);
  ASSERT_EQ(marks.size(), 5u);
  // A filled building, the polygon, and a corner of the picture's background.
  std::vector<std::string> points;
  for (const Mark* mark : {&marks[0], &marks[4]}) {
    // Mark places are in the units of the view box, and the points asked for are pixels of the
    // PNG, so this counts on one being drawn as large as the other.
    points.push_back(std::to_string(std::lround(mark->x)) + "," + std::to_string(std::lround(mark->y)));
  }
  points.push_back("3,3");
  // With -c, the script's first argument is the file and the rest are the points, for which it
  // prints one line of red, green and blue each, in the order given. That order is relied on when
  // the lines are read below.
  std::vector<std::string> argv = {"python3", "-c", PNG_PIXELS, dir.file("map.png")};
  argv.insert(argv.end(), points.begin(), points.end());
  RunResult pixels = run(argv, "");
  ASSERT_EQ(pixels.exitStatus, 0) << pixels.err;
  std::istringstream lines(pixels.out);
  std::string building, polygon, corner;
  std::getline(lines, building);
  std::getline(lines, polygon);
  std::getline(lines, corner);
  EXPECT_EQ(corner, "255 255 255");
  EXPECT_NE(building, "255 255 255");
  EXPECT_NE(polygon, "255 255 255");
  EXPECT_NE(building, polygon);  // the types' colours differ

  // The legend's longest words end inside the picture in this renderer's font.
  RunResult extent = run({"python3", "-c", PNG_PIXELS, dir.file("map.png"), "extent"}, "");
  ASSERT_EQ(extent.exitStatus, 0) << extent.err;
  int width = 0, inked = 0;
  std::istringstream(extent.out) >> width >> inked;
  // Ink past the middle shows that the script did find a drawn picture; the upper limit keeps four
  // pixels at the right edge free. Fonts differ between renderers, so this holds for the one that
  // is installed.
  EXPECT_GT(inked, width / 2);
  EXPECT_LT(inked, width - 4) << "the legend runs over the right edge";
}

// A mark's box and a label's, in the picture's pixels.
struct Box {
  double x0, y0, x1, y1;
  // Strict comparisons: boxes that just share an edge do not overlap. Two boxes overlap when they
  // do so in both directions, with y0 as the upper side since y grows downwards.
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// The labels' box: ten-pixel text, as wide as any common face draws its digits.
Box boxOf(const Label& label) {
  // y is the baseline, so the box goes 9.5 pixels up and 2.5 down from it. At 6.6 pixels a
  // character, "9:12" is 26.4 wide. Bytes are counted as characters, which fits labels made of
  // digits and a colon.
  return {label.x, label.y - 9.5, label.x + 6.6 * static_cast<double>(label.text.size()), label.y + 2.5};
}

TEST_F(Map, LabelsLieAboveTheMarksAndCoverNoMarkAndNoOtherLabel) {
  // A crowded town: 1,990 buildings, a road and a river through it.
  std::vector<Bytes> buildings, roads, rivers;
  for (int i = 0; i < 1990; ++i) {
    // A grid of 45 columns, a ninth of a unit apart, with shifts worked out from i. A shift is at
    // most 96 * 40 = 3840 against a step of about 7281, so the crowd looks uneven but is the same
    // in every run.
    buildings.push_back(makeRecord(9, {.positionA = (i % 45) * UNIT / 9 + (i * 7919 % 97) * 40,
                                       .positionB = (i / 45) * UNIT / 9 + (i * 104729 % 89) * 40}));
  }
  for (int i = 0; i < 30; ++i) roads.push_back(makeRecord(4, {.positionA = i * UNIT / 6, .positionB = i * UNIT / 6}));
  for (int i = 0; i < 30; ++i) rivers.push_back(makeRecord(3, {.positionA = i * UNIT / 6, .positionB = 2 * UNIT}));
  dir.write("CROWD.sc1", sceneryimage::makeScenery({{3, rivers}, {4, roads}, {9, buildings}}));
  RunResult r = runWith({"--list", "CROWD", "--format", "svg"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  expectWellFormed(r.out);
  std::vector<Mark> marks = marksOf(r.out);
  // 1990 buildings and 30 records each of road and river: crowding may take away labels, but not
  // marks.
  ASSERT_EQ(marks.size(), 2050u);
  // Every building before every road and river, every label after every mark.
  size_t lastBuilding = 0, firstOther = marks.size();
  // One pass finds the last building and the first mark of another type. If the one comes before
  // the other, all buildings come before all the rest, and so are drawn beneath them.
  for (size_t i = 0; i < marks.size(); ++i) {
    if (marks[i].id.starts_with("o-9-")) lastBuilding = i;
    if (!marks[i].id.starts_with("o-9-")) firstOther = std::min(firstOther, i);
  }
  EXPECT_LT(lastBuilding, firstOther);
  EXPECT_GT(r.out.find("<g id=\"labels\""), r.out.rfind("<g id=\"o-"));

  std::vector<Label> labels = labelsOf(r.out);
  // Some marks must get labels and some must go without, or the crowd would not test the choice of
  // which labels have room.
  EXPECT_GT(labels.size(), 20u);
  EXPECT_LT(labels.size(), marks.size());
  std::map<std::string, const Mark*> byId;
  // Holds pointers into marks, which must therefore not be changed or go away while the map is in
  // use.
  for (const Mark& mark : marks) byId[mark.id] = &mark;
  std::vector<Box> markBoxes;
  for (const Mark& mark : marks) {
    // The square around the mark, which is larger than a round mark in its corners, so the check
    // is on the strict side.
    markBoxes.push_back({mark.x - mark.radius, mark.y - mark.radius, mark.x + mark.radius, mark.y + mark.radius});
  }
  for (size_t i = 0; i < labels.size(); ++i) {
    SCOPED_TRACE(labels[i].id);
    ASSERT_EQ(byId.count(labels[i].id), 1u);
    // The label says which object it is for by its text as well as by its id: "9:12" has to belong
    // to "o-9-12".
    EXPECT_EQ("o-" + std::regex_replace(labels[i].text, std::regex(":"), "-"), labels[i].id);
    Box box = boxOf(labels[i]);
    // Beside its own mark.
    const Mark& own = *byId[labels[i].id];
    // Measured from the middle of the label to the middle of its mark. Without this, a label could
    // avoid all overlaps by lying far from its object.
    EXPECT_LT(std::hypot((box.x0 + box.x1) / 2 - own.x, (box.y0 + box.y1) / 2 - own.y), 40);
    for (const Box& mark : markBoxes) EXPECT_FALSE(box.overlaps(mark));
    // Starts after i, so each pair of labels is looked at once. The label's own mark is among the
    // boxes checked before this, so a label may not cover that either.
    for (size_t j = i + 1; j < labels.size(); ++j) EXPECT_FALSE(box.overlaps(boxOf(labels[j]))) << labels[j].id;
  }
}

TEST_F(Map, TheFrameFitsTheMainGroupAndFarObjectsPointOut) {
  // A town of 380 buildings in a square of four units, and one left at the
  // default place far away.
  std::vector<Bytes> buildings;
  for (int i = 0; i < 380; ++i) {
    // Twenty columns and nineteen rows at 0.2 units, so the town spans 3.8 units in A and 3.6 in
    // B. The stray object lies thousands of units away; a frame around everything would shrink the
    // town to a dot.
    buildings.push_back(makeRecord(
        9, {.positionA = 3000 * UNIT + (i % 20) * UNIT / 5, .positionB = 2000 * UNIT + (i / 20) * UNIT / 5}));
  }
  buildings.push_back(makeRecord(9, {}));
  dir.write("TOWN.sc1", sceneryimage::makeScenery({{9, buildings}}));
  RunResult r = runWith({"--list", "TOWN", "--format", "svg"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  expectWellFormed(r.out);
  std::vector<Mark> marks = marksOf(r.out);
  // The stray object has no mark, yet it is not dropped in silence: it is named at the edge and
  // counted in the heading.
  ASSERT_EQ(marks.size(), 380u);
  EXPECT_EQ(count(r.out, "id=\"o-9-381\""), 0u);
  EXPECT_NE(r.out.find("<title>1 object this way: 9:381</title>"), std::string::npos);
  EXPECT_NE(r.out.find(">TOWN.sc1: 380 objects drawn, 1 far outside</text>"), std::string::npos);
  // The town fills the plot.
  static const std::regex plot(
      "<rect x=\"[0-9]+\" y=\"[0-9]+\" width=\"([0-9.]+)\" height=\"([0-9.]+)\" fill=\"none\"");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, plot));
  double lowX = 1e9, highX = -1e9;
  for (const Mark& mark : marks) {
    lowX = std::min(lowX, mark.x);
    highX = std::max(highX, mark.x);
  }
  // m[1] is the width of the plot's frame. The town has to take up more than four fifths of it,
  // which it could not if the stray object had a say in the frame.
  EXPECT_GT(highX - lowX, 0.8 * std::stod(m[1]));

  // With the stray one only, it is the main group.
  RunResult alone = runWith({"--list", "TOWN", "9:381", "--format", "svg"});
  EXPECT_EQ(marksOf(alone.out).size(), 1u);
  // An area's frame is the area.
  RunResult area = runWith({"--list", "TOWN", "--within", "19384,18384,19385,18385", "--format", "svg"});
  // The corner 19384 is 16384 plus the town's 3000, and 18384 is 16384 plus 2000. Steps of 0.2 put
  // five columns and five rows within one unit; the sixth, at 1.0001, is just past the edge, so 5
  // * 5 are left.
  EXPECT_EQ(marksOf(area.out).size(), 25u);  // A and B from 0.0001 to 0.8001 past the corner
  static const std::regex ticks("<text class=\"tick-a\"[^>]*>([0-9.]+)</text>");
  std::vector<double> values;
  for (auto it = std::sregex_iterator(area.out.begin(), area.out.end(), ticks); it != std::sregex_iterator(); ++it) {
    values.push_back(std::stod((*it)[1]));
  }
  ASSERT_FALSE(values.empty());
  // The first and last tick stand for the smallest and largest, as ticks are written from left to
  // right. A tenth of a unit is allowed on either side of the area.
  EXPECT_GE(values.front(), 19383.9);
  EXPECT_LE(values.back(), 19385.1);
}

TEST_F(Map, TheHeadingAndTheKeyTellWhatIsDrawn) {
  // Enlarging by 16 takes one building from ScaleCode 4 to 6, a factor of 4 for each code, and
  // leaves the others at 4. The file then holds two sizes with one missing between them.
  ASSERT_EQ(runWith({"--enlarge", "16", "--range", "10", "--output", "MIXED", "FIELD", "9:3"}).exitStatus, 0);
  RunResult r = runWith({"--list", "MIXED", "--format", "svg"});
  ASSERT_EQ(r.exitStatus, 0);
  EXPECT_NE(r.out.find(">MIXED.sc1: 11 objects drawn</text>"), std::string::npos);
  // One size in the key for each ScaleCode drawn, each a size apart.
  static const std::regex size("<g id=\"size-([0-9])\"><circle [^>]* r=\"([0-9.]+)\"");
  std::map<int, double> radii;
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), size); it != std::sregex_iterator(); ++it) {
    radii[std::stoi((*it)[1])] = std::stod((*it)[2]);
  }
  // Codes 4 and 6 and no 5: the key shows the sizes that are drawn, not the whole range between
  // them.
  ASSERT_EQ(radii.size(), 2u);
  EXPECT_GT(radii[6] - radii[4], 2);
  std::vector<Mark> marks = marksOf(r.out);
  std::map<std::string, double> markRadius;
  for (const Mark& mark : marks) markRadius[mark.id] = mark.radius;
  // The key is of use only if its circles are as large as the marks they explain, so both are
  // compared for an enlarged and an untouched building.
  EXPECT_NEAR(markRadius["o-9-3"], radii[6], 0.01);
  EXPECT_NEAR(markRadius["o-9-1"], radii[4], 0.01);
  // Neighbouring codes differ by a pixel and more.
  ASSERT_EQ(runWith({"--enlarge", "4", "--range", "10", "--output", "FIVE", "FIELD", "9:3"}).exitStatus, 0);
  // Just the buildings are listed, so place 2 is object 9:3, now with code 5, and place 0 is one
  // still at code 4.
  std::vector<Mark> five = marksOf(runWith({"--list", "FIVE", "9", "--format", "svg"}).out);
  ASSERT_EQ(five.size(), 5u);
  EXPECT_GT(five[2].radius - five[0].radius, 1);
}

// A count too wide for its mark showed only its middle figure: 32767 read "7".
TEST_F(Map, AMarkOfManyObjectsCountsThemInFewFigures) {
  const std::pair<int, const char*> cases[] = {{2, "2"}, {999, "999"}, {1000, "1k"}, {32767, "32k"}};
  for (const auto& [many, shown] : cases) {
    SCOPED_TRACE(many);
    dir.write("SAME.sc1",
              sceneryimage::makeScenery({{9, std::vector<Bytes>(static_cast<size_t>(many), makeRecord(9, {}))}}));
    RunResult r = runWith({"--list", "SAME", "--format", "svg"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    static const std::regex counted("<text class=\"n\" [^>]*>([^<]*)</text>");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, counted));
    EXPECT_EQ(m[1], shown);
    EXPECT_NE(r.out.find("(" + std::to_string(many) + " objects at this place)</title>"), std::string::npos);
  }
}

// The crowded type is drawn first, under the sparse one, whichever it is, on
// the SVG map and in the page's order alike.
TEST_F(Map, TheDensestTypeIsDrawnFirstSoThatNoneHidesTheOthers) {
  for (int crowded : {8, 9}) {
    SCOPED_TRACE(crowded);
    int sparse = crowded == 8 ? 9 : 8;
    std::map<int, std::vector<Bytes>> sections;
    for (int i = 0; i < 200; ++i) {
      sections[crowded].push_back(makeRecord(crowded, {.positionA = 5 * UNIT + i * 8, .positionB = 5 * UNIT}));
    }
    for (int i = 0; i <= 10; ++i) {
      sections[sparse].push_back(makeRecord(
          sparse, {.positionA = 5 * UNIT - UNIT / 2 + i * UNIT / 10, .positionB = 5 * UNIT + (i % 3) * UNIT / 4}));
    }
    dir.write("CROWD.sc1", sceneryimage::makeScenery(sections));
    RunResult svg = runWith({"--list", "CROWD", "--format", "svg"});
    ASSERT_EQ(svg.exitStatus, 0) << svg.err;
    size_t first = svg.out.find("<g id=\"o-" + std::to_string(crowded) + "-");
    size_t second = svg.out.find("<g id=\"o-" + std::to_string(sparse) + "-");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second) << "the crowded type's marks come first";
    EXPECT_LT(svg.out.rfind("<g id=\"o-" + std::to_string(crowded) + "-"), second) << "all of them";
    RunResult page = runWith({"--list", "CROWD", "--format", "html"});
    ASSERT_EQ(page.exitStatus, 0) << page.err;
    EXPECT_NE(page.out.find("\"drawOrder\":[" + std::to_string(crowded) + "," + std::to_string(sparse) + ","),
              std::string::npos);
  }
}

TEST_F(Map, AFullSectionStaysUnder300BytesAnObject) {
  constexpr int COUNT = 32767;
  std::vector<Bytes> records;
  for (int i = 0; i < COUNT; ++i) {
    // The longest texts a mark can carry: an unknown kind, a library tag, the largest range.
    Bytes record = makeRecord(9, {.positionA = (i % 181) * UNIT / 3,
                                  .positionB = -(i / 181) * UNIT / 3,
                                  .buildingKind = static_cast<int8_t>(i % 2 ? -128 : 7),
                                  .libraryTag = i % 3 == 0});
    // Set in the finished record, because these are raw values put in by byte. The byte at 18 goes
    // through 0 to 8 in turn, so the marks differ in that as well.
    record[7] = record[8] = 0xFF;
    record[18] = static_cast<uint8_t>(i % 9);
    records.push_back(record);
  }
  Bytes image = sceneryimage::makeScenery({{9, records}});
  dir.write("FULL.sc1", image);
  auto start = std::chrono::steady_clock::now();
  RunResult r = runWith({"--list", "FULL", "--format", "svg"});
  // The time is printed and not checked, since it depends on the machine; the 60 seconds of
  // runWith are the limit that can fail the test.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  std::vector<Mark> marks = marksOf(r.out);
  ASSERT_EQ(marks.size(), static_cast<size_t>(COUNT));
  EXPECT_EQ(marks.back().id, "o-9-32767");
  // The whole document shared out over the objects, so the frame, the legend and the labels count
  // too. The loop below measures the marks alone.
  double perObject = static_cast<double>(r.out.size()) / COUNT;
  EXPECT_LT(perObject, 300);
  size_t longest = 0;
  for (size_t at = r.out.find("<g id=\"o-"); at != std::string::npos;) {
    size_t end = r.out.find('\n', at);
    // A mark runs from its opening text up to and including its newline. The average could hide a
    // few long marks, so the longest is held to the same 300 bytes.
    longest = std::max(longest, end - at + 1);
    at = r.out.find("<g id=\"o-", end);
  }
  EXPECT_LE(longest, 300u);
  std::cout << COUNT << " objects: " << r.out.size() << " bytes, " << perObject << " bytes an object (the longest mark "
            << longest << "), written in " << seconds << " s\n";
  expectWellFormed(r.out);
}

}  // namespace

namespace {

using namespace testsupport;

// Tests of the HTML page. It builds on the plain folder fixture and not on Map, so a run that
// needs more time passes its own limit. UNIT, Bytes and makeRecord come from the first unnamed
// namespace, which is one and the same throughout a source file.
class MapPage : public SceneryFolder {};

// The page of a full section: one line of data an object, whole, soon written.
TEST_F(MapPage, AFullSectionIsOneWholePage) {
  constexpr int COUNT = 32767;
  std::vector<Bytes> records;
  for (int i = 0; i < COUNT; ++i) {
    records.push_back(makeRecord(9, {.positionA = (i % 181) * UNIT / 3,
                                     .positionB = -(i / 181) * UNIT / 3,
                                     .buildingKind = static_cast<int8_t>(2 + i % 48),
                                     .libraryTag = i % 3 == 0}));
  }
  dir.write("FULL.sc1", sceneryimage::makeScenery({{9, records}}));
  auto start = std::chrono::steady_clock::now();
  RunResult r = runWith({"--list", "FULL", "--format", "html"}, RunOptions{.timeoutSeconds = 60});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("<!DOCTYPE html>\n"));
  EXPECT_TRUE(r.out.ends_with("</script>\n</body>\n</html>\n"));
  EXPECT_EQ(count(r.out, "\"9:"), static_cast<size_t>(COUNT));  // each row's words, its name first
  EXPECT_NE(r.out.find("\"9:32767 "), std::string::npos);
  // Nothing that the page would fetch.
  EXPECT_EQ(r.out.find("src="), std::string::npos);
  EXPECT_EQ(r.out.find("http"), std::string::npos);
  std::cout << COUNT << " objects: a page of " << r.out.size() << " bytes, written in " << seconds << " s\n";
}

}  // namespace

namespace {

using namespace testsupport;

// A page stays whole after a cut-off record, and a name that holds markup stays text.
TEST_F(MapPage, OddFilesAndNamesGiveWholePages) {
  Bytes cut = sceneryimage::makeExampleScenery();
  cut.resize(cut.size() - 5);
  dir.write("CUT.sc1", cut);
  RunResult r = runWith({"--list", "CUT", "--format", "html"});
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_EQ(r.err,
            "sc1resize: CUT.sc1: Read error: the file ended too early: it is 413 bytes long, and the record of 9:5 "
            "Building at offset 377 runs to 417\n");
  EXPECT_TRUE(r.out.ends_with("</script>\n</body>\n</html>\n"));
  EXPECT_NE(r.out.find("\"cutOff\":1"), std::string::npos);

  if (testingWindowsProgram()) return;  // Windows holds no file name with these characters
  // A folder "A<" holding "script><b>.sc1": the path reads "A</script><b>.sc1".
  ASSERT_EQ(run({"mkdir", dir.file("A<")}, "").exitStatus, 0);
  dir.write("A</script><b>.sc1", sceneryimage::makeExampleScenery());
  RunResult named = runWith({"--list", "A</script><b>", "--format", "html"});
  EXPECT_EQ(named.exitStatus, 0);
  EXPECT_NE(named.out.find("<title>Objects in A&lt;/script&gt;&lt;b&gt;.sc1</title>"), std::string::npos);
  EXPECT_NE(named.out.find("\"file\":\"A\\u003c/script>\\u003cb>.sc1\""), std::string::npos);
  EXPECT_EQ(count(named.out, "</script>"), 4u);  // the data's, the rows', the arrays' and the script's own

  // A name that opens a comment and a script: with "</" alone escaped, the
  // parser stayed inside the first script and the page was blank.
  dir.write("<!--<script>x.sc1", sceneryimage::makeExampleScenery());
  RunResult comment = runWith({"--list", "<!--<script>x", "--format", "html"});
  EXPECT_EQ(comment.exitStatus, 0);
  EXPECT_EQ(count(comment.out, "<script>"), 3u);
  EXPECT_EQ(comment.out.find("<!--"), std::string::npos);
  EXPECT_NE(comment.out.find("\"file\":\"\\u003c!--\\u003cscript>x.sc1\""), std::string::npos);
  // No "<" anywhere in the data, the comparison's page included.
  RunResult compared = runWith({"--compare", "A</script><b>", "<!--<script>x", "--format", "html"});
  EXPECT_EQ(compared.exitStatus, 0) << compared.err;
  for (const RunResult* page : {&named, &comment, &compared}) {
    size_t start = page->out.find("<script>\n") + 9;
    std::string data = page->out.substr(start, page->out.find("</script>", start) - start);
    EXPECT_NE(data.find("window.SC1MAP_DATA"), std::string::npos);
    EXPECT_EQ(data.find('<'), std::string::npos) << data.substr(0, 300);
    // The rows' element and the arrays after it.
    const std::string opening = "<script type=\"text/plain\" id=\"rows\">";
    size_t rows = page->out.find(opening);
    ASSERT_NE(rows, std::string::npos);
    rows += opening.size();
    std::string text = page->out.substr(rows, page->out.find("</script>", rows) - rows);
    EXPECT_NE(text.find("9:5"), std::string::npos);
    EXPECT_EQ(text.find('<'), std::string::npos) << text.substr(0, 300);
    size_t columns = page->out.find("SC1MAP_DATA.columns = ");
    ASSERT_NE(columns, std::string::npos);
    std::string arrays = page->out.substr(columns, page->out.find('\n', columns) - columns);
    EXPECT_EQ(arrays.find('<'), std::string::npos) << arrays.substr(0, 300);
  }
  EXPECT_NE(compared.out.find("\"old\":\"A\\u003c/script>\\u003cb>.sc1\""), std::string::npos);
}

// The commands the page shows name the file as one word of the system's shell
// (sh, or PowerShell for the Windows program), never taken for an option.
TEST_F(MapPage, ItsCommandsNameTheFileAsOneWordOfTheShell) {
  struct Case {
    std::string given;  // to --list=
    std::string posix, windows;
  };
  const Case cases[] = {
      {"FIELD", "FIELD.sc1", "FIELD.sc1"},
      {"-dash", "./-dash.sc1", ".\\-dash.sc1"},
      {"x;touch y;", "'x;touch y;.sc1'", "'x;touch y;.sc1'"},
      {"it's $HOME", "'it'\\''s $HOME.sc1'", "'it''s $HOME.sc1'"},
      {"sub/-dash", "sub/-dash.sc1", "sub/-dash.sc1"},
  };
  ASSERT_EQ(run({"mkdir", dir.file("sub")}, "").exitStatus, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    dir.write(c.given + ".sc1", sceneryimage::makeExampleScenery());
    RunResult r = runWith({"--list=" + c.given, "--format", "html"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    static const std::regex argument("\"argument\":(\"(?:[^\"\\\\]|\\\\.)*\")");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, argument));
    EXPECT_EQ(json::parse(std::string(m[1])).get<std::string>(), testingWindowsProgram() ? c.windows : c.posix);
  }
}

}  // namespace

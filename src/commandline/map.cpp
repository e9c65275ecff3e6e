// The map: an SVG picture of the selected objects at their positions, written
// mark by mark from a second walk, after a first one has measured the extent.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "commandline/listing.h"
#include "common/objects.h"
#include "common/run.h"
#include "common/utf8.h"

namespace commandline {
namespace {

using console::printFormat;

// Fewer marks than this get a label beside them; more would hide the picture.
constexpr int64_t LABEL_LIMIT = 2000;
// The longer side of the plot, in pixels.
constexpr double PLOT_SIZE = 720;
constexpr double LEFT = 90, TOP = 40, BOTTOM = 60, LEGEND_WIDTH = 330;
// The smallest extent drawn, in position units, so that one object or many at
// one point still sit inside readable axes.
constexpr double MIN_EXTENT = 0.01;

struct TypeLook {
  const char* colour;
  const char* shape;  // the mark of radius 1, centred on the origin
};

// Indexed by type number; 1 and 6 are never drawn.
const std::array<TypeLook, scenery::TYPE_COUNT + 1> LOOKS = {{
    {"", ""},
    {"", ""},
    {"#1f77b4", "<path id=\"s2\" d=\"M-.9-.9H.9V.9H-.9Z\"/>"},
    {"#17becf", "<path id=\"s3\" d=\"M1 0 .5.87-.5.87-1 0-.5-.87.5-.87Z\"/>"},
    {"#8c564b", "<path id=\"s4\" d=\"M0-1.25 1.25 0 0 1.25-1.25 0Z\"/>"},
    {"#9467bd", "<path id=\"s5\" d=\"M0-1.2 1.1.8H-1.1Z\"/>"},
    {"", ""},
    {"#2ca02c", "<path id=\"s7\" d=\"M0 1.2 1.1-.8H-1.1Z\"/>"},
    {"#ff7f0e", "<path id=\"s8\" d=\"M-.4-1.1H.4V-.4H1.1V.4H.4V1.1H-.4V.4H-1.1V-.4H-.4Z\"/>"},
    {"#d62728", "<circle id=\"s9\" r=\"1\"/>"},
}};

// U+FFFD, which stands in for what cannot be shown.
constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";

// Text as XML character data or an attribute value: the markup characters
// escaped, and bytes that are no UTF-8, or characters XML forbids, replaced by
// U+FFFD, so that a file name of any bytes leaves the document well-formed.
std::string xmlText(std::string_view text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t size = text.size();
  for (size_t i = 0; i < size;) {
    unsigned char c = bytes[i];
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
          if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += REPLACEMENT;
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    uint32_t code = 0;
    size_t length = common::utf8Sequence(text, i, code);
    bool valid = length != 0 && code != 0xFFFE && code != 0xFFFF;  // two more that XML forbids
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += REPLACEMENT;
      ++i;
    }
  }
  return out;
}

// Whether a record has a place on the map, and where.
bool positionOf(const ListedRecord& listed, double& a, double& b) {
  if (listed.state != RecordState::ok && listed.state != RecordState::tooShort) return false;
  auto positionA = scenery::positionA(listed.record, listed.entry);
  auto positionB = scenery::positionB(listed.record, listed.entry);
  if (!positionA || !positionB) return false;
  a = common::positionDisplayValue(*positionA);
  b = common::positionDisplayValue(*positionB);
  return true;
}

// The first walk: what the picture must hold, and nothing of each object.
class Extent : public RecordVisitor {
 public:
  void visit(const ListedRecord& listed) override {
    double a = 0, b = 0;
    if (!positionOf(listed, a, b)) {
      if (listed.state == RecordState::damaged) {
        ++damaged;
      } else if (listed.state == RecordState::cutOff) {
        ++cutOff;
      } else {
        ++noCoordinates;
      }
      return;
    }
    minA = std::min(minA, a);
    maxA = std::max(maxA, a);
    minB = std::min(minB, b);
    maxB = std::max(maxB, b);
    ++perType[static_cast<size_t>(listed.type)];
    if (scenery::isLibraryObject(listed.record)) ++library;
    ++drawn;
  }

  double minA = INFINITY, maxA = -INFINITY, minB = INFINITY, maxB = -INFINITY;
  std::array<int64_t, scenery::TYPE_COUNT + 1> perType{};
  int64_t drawn = 0, library = 0, noCoordinates = 0, damaged = 0, cutOff = 0;
};

// Where position values land in the picture: equal scale both ways, position A
// to the right and position B up.
struct Frame {
  double a0, a1, b0, b1;  // the values at the plot's edges
  double scale;           // pixels per position unit
  double width, height;   // of the plot

  // x and y give whole-picture pixels, margins included. SVG's y grows downward, so y measures
  // from b1, the top edge, to make B grow upward. Code that works in plot pixels, such as the
  // label grid, has to take LEFT and TOP off again.
  double x(double a) const { return LEFT + (a - a0) * scale; }
  double y(double b) const { return TOP + (b1 - b) * scale; }
};

Frame frameFor(const Extent& extent) {
  double minA = extent.minA, maxA = extent.maxA, minB = extent.minB, maxB = extent.maxB;
  if (extent.drawn == 0) minA = maxA = minB = maxB = common::positionDisplayValue(0);
  double spanA = std::max(maxA - minA, MIN_EXTENT);
  double spanB = std::max(maxB - minB, MIN_EXTENT);
  // A line of objects still gets a plot that its axes can be read on.
  double longer = std::max(spanA, spanB);
  spanA = std::max(spanA, longer / 4);
  spanB = std::max(spanB, longer / 4);
  double margin = longer * 0.05;
  double midA = (minA + maxA) / 2, midB = (minB + maxB) / 2;
  Frame frame{};
  frame.a0 = midA - spanA / 2 - margin;
  frame.a1 = midA + spanA / 2 + margin;
  frame.b0 = midB - spanB / 2 - margin;
  frame.b1 = midB + spanB / 2 + margin;
  frame.scale = PLOT_SIZE / (longer + 2 * margin);
  frame.width = (frame.a1 - frame.a0) * frame.scale;
  frame.height = (frame.b1 - frame.b0) * frame.scale;
  return frame;
}

// A round step, 1, 2 or 5 times a power of ten, that cuts span into about eight.
double roundStep(double span, int& decimals) {
  // For a span of 2.2, raw is 0.275 and power 0.1; 0.1 and 0.2 are too small, so the step is 0.5
  // with one decimal. The factor 10 serves a raw value above 5 times the power. span must be above
  // zero, which the frame's least extent ensures.
  double raw = span / 8;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    step = factor * power;
    if (step >= raw) break;
  }
  // The small addition keeps a power of ten whose logarithm comes out a hair below its whole
  // number from getting a decimal too many.
  decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 4);
  return step;
}

// The radius of a mark: larger for a larger ScaleCode, 4 being the usual.
double markRadius(const ListedRecord& listed) {
  auto code = scenery::scaleCode(listed.record, listed.entry);
  int size = code ? std::min<int>(*code, 12) : 4;
  return 2 + 0.75 * size;
}

std::string number(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

class MapWriter : public RecordVisitor {
 public:
  MapWriter(console::Console& con, const Extent& extent) : con_(con), extent_(extent), frame_(frameFor(extent)) {}

  void begin(const std::string& path, bool whole) {
    std::vector<std::string> legend = legendLines(whole);
    double width = LEFT + frame_.width + 40 + LEGEND_WIDTH;
    double height = std::max(TOP + frame_.height + BOTTOM, TOP + 40 + 20.0 * static_cast<double>(legend.size() + 10));
    std::string w = number(width, 0), h = number(height, 0);
    printFormat(con_,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%s\" height=\"%s\" viewBox=\"0 0 %s %s\" "
                "font-family=\"sans-serif\" font-size=\"12\">\n"
                "<title>Objects in %s</title>\n",
                w.c_str(), h.c_str(), w.c_str(), h.c_str(), xmlText(path).c_str());
    std::string style = "<style>.m use{stroke-width:.3}text{fill:#222;stroke:none}.g{stroke:#e4e4e4}";
    for (int type : common::EDITABLE_TYPES) {
      const char* colour = LOOKS[static_cast<size_t>(type)].colour;
      style += ".t" + std::to_string(type) + "{fill:" + colour + ";stroke:" + colour + "}";
    }
    // Later than the types' colours, so that it wins over them.
    style += ".lib{fill:none;stroke:#888}</style>\n<defs>";
    for (int type : common::EDITABLE_TYPES) style += LOOKS[static_cast<size_t>(type)].shape;
    printFormat(con_, "%s</defs>\n<rect width=\"100%%\" height=\"100%%\" fill=\"#fff\"/>\n", style.c_str());
    begun_ = true;
    printAxes();
    printLegend(legend);
    printFormat(con_, "<g id=\"marks\">\n");
  }

  void visit(const ListedRecord& listed) override {
    double a = 0, b = 0;
    if (!positionOf(listed, a, b)) return;
    std::string object = std::to_string(listed.type) + ":" + std::to_string(listed.walk.number());
    std::string id = "o-" + std::to_string(listed.type) + "-" + std::to_string(listed.walk.number());
    bool library = scenery::isLibraryObject(listed.record);
    std::string tip = object + " " + listed.entry.typeName + "  " + objectText(listed.entry, listed.type, listed.record);
    std::string x = number(frame_.x(a), 2), y = number(frame_.y(b), 2);
    double r = markRadius(listed);
    std::string label;
    if (extent_.drawn < LABEL_LIMIT) {
      label = "<text x=\"" + number(frame_.x(a) + r + 2, 1) + "\" y=\"" + number(frame_.y(b) + 4, 1) + "\">" +
              object + "</text>";
    }
    printFormat(con_, "<g id=\"%s\" class=\"m t%d%s\"><title>%s</title><use href=\"#s%d\" transform=\"translate(%s %s) scale(%s)\"/>%s</g>\n",
                id.c_str(), listed.type, library ? " lib" : "", xmlText(tip).c_str(), listed.type, x.c_str(),
                y.c_str(), number(r, 2).c_str(), label.c_str());
  }

  // Closes the document once, however the walk ends.
  void end() {
    if (begun_) printFormat(con_, "</g>\n</svg>\n");
    begun_ = false;
  }

 private:
  void printAxes() {
    int decimals = 0;
    double step = roundStep(std::max(frame_.a1 - frame_.a0, frame_.b1 - frame_.b0), decimals);
    double left = LEFT, right = LEFT + frame_.width, top = TOP, bottom = TOP + frame_.height;
    std::string out = "<g id=\"axes\">\n";
    for (auto i = static_cast<long long>(std::ceil(frame_.a0 / step)); static_cast<double>(i) * step <= frame_.a1; ++i) {
      std::string x = number(frame_.x(static_cast<double>(i) * step), 2);
      out += "<line class=\"g\" x1=\"" + x + "\" y1=\"" + number(top, 0) + "\" x2=\"" + x + "\" y2=\"" +
             number(bottom, 0) + "\"/><text class=\"tick-a\" x=\"" + x + "\" y=\"" + number(bottom + 16, 0) +
             "\" text-anchor=\"middle\">" + number(static_cast<double>(i) * step, decimals) + "</text>\n";
    }
    for (auto i = static_cast<long long>(std::ceil(frame_.b0 / step)); static_cast<double>(i) * step <= frame_.b1; ++i) {
      std::string y = number(frame_.y(static_cast<double>(i) * step), 2);
      out += "<line class=\"g\" x1=\"" + number(left, 0) + "\" y1=\"" + y + "\" x2=\"" + number(right, 0) +
             "\" y2=\"" + y + "\"/><text class=\"tick-b\" x=\"" + number(left - 6, 0) + "\" y=\"" + y +
             "\" dy=\"4\" text-anchor=\"end\">" + number(static_cast<double>(i) * step, decimals) + "</text>\n";
    }
    out += "<rect x=\"" + number(left, 0) + "\" y=\"" + number(top, 0) + "\" width=\"" + number(frame_.width, 2) +
           "\" height=\"" + number(frame_.height, 2) + "\" fill=\"none\" stroke=\"#000\"/>\n";
    out += "<text x=\"" + number(left + frame_.width / 2, 0) + "\" y=\"" + number(bottom + 40, 0) +
           "\" text-anchor=\"middle\">position A (grows to the right)</text>\n";
    std::string middle = number(top + frame_.height / 2, 0);
    out += "<text x=\"20\" y=\"" + middle + "\" transform=\"rotate(-90 20 " + middle +
           ")\" text-anchor=\"middle\">position B (grows upward)</text>\n</g>\n";
    printFormat(con_, "%s", out.c_str());
  }

  std::vector<std::string> legendLines(bool whole) const {
    std::vector<std::string> lines;
    auto plural = [](int64_t n, const char* one, const char* many) {
      return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    lines.push_back(plural(extent_.drawn, "object drawn", "objects drawn"));
    int64_t leftOut = extent_.noCoordinates + extent_.damaged + extent_.cutOff;
    if (leftOut > 0) {
      lines.push_back(plural(leftOut, "record not drawn:", "records not drawn:"));
      if (extent_.noCoordinates > 0) lines.push_back("  " + std::to_string(extent_.noCoordinates) + " too short to hold coordinates");
      if (extent_.damaged > 0) lines.push_back("  " + std::to_string(extent_.damaged) + " damaged, ending the section");
      if (extent_.cutOff > 0) lines.push_back("  " + std::to_string(extent_.cutOff) + " cut off by the end of the file");
    }
    if (!whole) lines.push_back("the file ends inside a record");
    if (extent_.drawn >= LABEL_LIMIT) lines.push_back("no labels: " + std::to_string(LABEL_LIMIT) + " marks or more");
    lines.push_back("size grows with ScaleCode");
    return lines;
  }

  void printLegend(const std::vector<std::string>& lines) {
    double x = LEFT + frame_.width + 40;
    double y = TOP + 10;
    std::string out = "<g id=\"legend\">\n";
    scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
    for (int type : common::EDITABLE_TYPES) {
      int64_t count = extent_.perType[static_cast<size_t>(type)];
      if (count == 0) continue;
      out += "<g class=\"m t" + std::to_string(type) + "\"><use href=\"#s" + std::to_string(type) +
             "\" transform=\"translate(" + number(x + 6, 0) + " " + number(y, 0) + ") scale(5)\"/><text x=\"" +
             number(x + 18, 0) + "\" y=\"" + number(y + 4, 0) + "\">" + std::to_string(type) + " " +
             xmlText(table[static_cast<size_t>(type)].typeName) + " (" + std::to_string(count) + ")</text></g>\n";
      y += 20;
    }
    if (extent_.library > 0) {
      out += "<g class=\"m t9 lib\"><use href=\"#s9\" transform=\"translate(" + number(x + 6, 0) + " " +
             number(y, 0) + ") scale(5)\"/><text x=\"" + number(x + 18, 0) + "\" y=\"" + number(y + 4, 0) +
             "\">hollow grey: library object, cannot be changed (" + std::to_string(extent_.library) + ")</text></g>\n";
      y += 20;
    }
    for (const std::string& line : lines) {
      y += 20;
      out += "<text x=\"" + number(x, 0) + "\" y=\"" + number(y, 0) + "\" xml:space=\"preserve\">" + xmlText(line) +
             "</text>\n";
    }
    printFormat(con_, "%s</g>\n", out.c_str());
  }

  console::Console& con_;
  const Extent& extent_;
  Frame frame_;
  bool begun_ = false;
};

}  // namespace

bool writeMap(console::Console& con, std::FILE* stream, const std::string& path, const scenery::ObjectTypeTable& table,
              const Selection& selection) {
  Extent extent;
  bool whole = walkSelection(con, stream, table, selection, extent);
  MapWriter writer(con, extent);
  try {
    writer.begin(path, whole);
    whole = walkSelection(con, stream, table, selection, writer) && whole;
  } catch (...) {
    writer.end();
    throw;
  }
  writer.end();
  return whole;
}

}  // namespace commandline

// The map: an SVG picture of the selected objects at their positions. A first
// walk keeps each object's place (map_layout.h); the next write the marks,
// type by type, the densest first, so that none hides the others; the labels
// go last, where they cover no mark and no other label.
#include "pictures/map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/objects.h"
#include "common/run.h"
#include "common/selected_records.h"
#include "common/utf8.h"
#include "pictures/map_layout.h"

namespace pictures {
namespace {

using console::printFormat;

// The longer side of the plot, in pixels.
constexpr double PLOT_SIZE = 720;
constexpr double LEFT = 90, TOP = 64, BOTTOM = 60;
// The smallest extent drawn, in position units, so that one object or many at
// one point still sit inside readable axes.
constexpr double MIN_EXTENT = 0.01;
// Widths of text, in pixels a character, wide enough for any common sans-serif
// face: the legend's at 12 px, the labels' at 10 px.
constexpr double LEGEND_CHAR = 7.8, LABEL_CHAR = 6.6, LABEL_HEIGHT = 12;
// The grid on which labels are kept from marks and from each other, in pixels.
constexpr double CELL = 2;
// A changed or new object's ring: how far outside its mark, and how wide (.ring).
constexpr double RING_GAP = 3, RING_WIDTH = 2;

// Where position values land in the picture: equal scale both ways, position A
// to the right and position B up.
struct Frame {
  double a0, a1, b0, b1;  // the values at the plot's edges
  double scale;           // pixels per position unit
  double width, height;   // of the plot

  double x(double a) const { return LEFT + (a - a0) * scale; }
  double y(double b) const { return TOP + (b1 - b) * scale; }
};

Frame frameFor(MapBounds bounds) {
  if (!(bounds.a0 <= bounds.a1 && bounds.b0 <= bounds.b1)) {
    double middle = common::positionDisplayValue(0);
    bounds = {middle, middle, middle, middle};
  }
  double spanA = std::max(bounds.a1 - bounds.a0, MIN_EXTENT);
  double spanB = std::max(bounds.b1 - bounds.b0, MIN_EXTENT);
  // A line of objects still gets a plot that its axes can be read on.
  double longer = std::max(spanA, spanB);
  spanA = std::max(spanA, longer / 4);
  spanB = std::max(spanB, longer / 4);
  double margin = longer * 0.05;
  double midA = (bounds.a0 + bounds.a1) / 2, midB = (bounds.b0 + bounds.b1) / 2;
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
  double raw = span / 8;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = power;
  for (double factor : {1.0, 2.0, 5.0, 10.0}) {
    step = factor * power;
    if (step >= raw) break;
  }
  decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 4);
  return step;
}

// Where many objects crowd the plot, the buildings' marks shrink alike.
double markRadius(int scaleCode, double shrink) { return shrink * pictures::markRadius(scaleCode); }

// The plot's pixels an object should have at least before the marks shrink.
constexpr double ROOM_PER_MARK = 80;

std::string number(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string objectName(int type, int64_t number) { return std::to_string(type) + ":" + std::to_string(number); }

// Which cells of the plot are covered, by marks and by the labels placed so far.
class Coverage {
 public:
  Coverage(double width, double height)
      : columns_(static_cast<size_t>(width / CELL) + 1),
        rows_(static_cast<size_t>(height / CELL) + 1),
        cells_(columns_ * rows_, false) {}

  // Whether the box, in plot pixels, lies inside the plot and covers nothing.
  bool free(double x0, double y0, double x1, double y1) const {
    if (x0 < 0 || y0 < 0 || x1 >= static_cast<double>(columns_) * CELL || y1 >= static_cast<double>(rows_) * CELL) {
      return false;
    }
    for (size_t row = cell(y0); row <= cell(y1); ++row) {
      for (size_t column = cell(x0); column <= cell(x1); ++column) {
        if (cells_[row * columns_ + column]) return false;
      }
    }
    return true;
  }

  void cover(double x0, double y0, double x1, double y1) {
    size_t lastColumn = std::min(cell(std::max(x1, 0.0)), columns_ - 1);
    size_t lastRow = std::min(cell(std::max(y1, 0.0)), rows_ - 1);
    for (size_t row = cell(std::max(y0, 0.0)); row <= lastRow; ++row) {
      for (size_t column = cell(std::max(x0, 0.0)); column <= lastColumn; ++column) {
        cells_[row * columns_ + column] = true;
      }
    }
  }

 private:
  static size_t cell(double at) { return static_cast<size_t>(at / CELL); }

  size_t columns_, rows_;
  std::vector<bool> cells_;
};

class MapWriter : public common::RecordVisitor {
 public:
  MapWriter(console::Console& con, const MapCollector& collector, MapBounds bounds, const MapNotes* notes)
      : con_(con), collector_(collector), frame_(frameFor(bounds)), notes_(notes) {
    for (const PlacedObject& p : collector.placed) {
      if (p.has(PlacedObject::OUTSIDE)) {
        ++outside_;
      } else {
        ++drawn_;
      }
    }
    double room = frame_.width * frame_.height / std::max<double>(1, static_cast<double>(drawn_));
    shrink_ = std::clamp(std::sqrt(room / ROOM_PER_MARK), 0.4, 1.0);
  }

  void begin(const std::string& path, bool whole) {
    std::vector<std::string> legend = legendLines(whole);
    size_t longest = 0;
    for (const std::string& line : legend) longest = std::max(longest, line.size());
    legendWidth_ = std::max(300.0, static_cast<double>(longest) * LEGEND_CHAR + 40);
    std::string heading = headingText(path);
    double width = std::max(LEFT + frame_.width + 40 + legendWidth_, 20 + static_cast<double>(heading.size()) * 8.6);
    double height = std::max(TOP + frame_.height + BOTTOM, TOP + 40 + 20.0 * static_cast<double>(legend.size() + 14));
    std::string w = number(width, 0), h = number(height, 0);
    printFormat(con_,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%%\" height=\"100%%\" viewBox=\"0 0 %s %s\" "
                "font-family=\"sans-serif\" font-size=\"12\">\n"
                "<title>Objects in %s</title>\n",
                w.c_str(), h.c_str(), xmlText(path).c_str());
    std::string style =
        "<style>.m use{stroke:#fff;stroke-width:.12}text{fill:#222;stroke:none}.g{stroke:#e4e4e4}"
        ".l text{font-size:10px}.n{font-size:8px;font-weight:bold;fill:#222;stroke:#fff;stroke-width:2px;"
        "paint-order:stroke}"
        ".ring{fill:none;stroke-width:2}.changed{stroke:#e6007e}.added{stroke:#00a000;stroke-dasharray:3 2}"
        ".gone use{fill:none;stroke:#555;stroke-width:.25;stroke-dasharray:.4 .3}";
    for (int type : common::EDITABLE_TYPES) {
      const char* colour = TYPE_LOOKS[static_cast<size_t>(type)].colour;
      std::string t = ".t" + std::to_string(type);
      style += t + "{fill:" + colour + "}" + t + ".lib use{stroke:" + colour + "}";
    }
    // Later than the types' colours, so that it wins over them; filled, so
    // that the whole mark answers the pointer.
    style += ".lib{fill:#fff}.lib use{stroke-width:.3}</style>\n<defs>";
    for (int type : common::EDITABLE_TYPES) {
      style += "<path id=\"s" + std::to_string(type) + "\" d=\"" + TYPE_LOOKS[static_cast<size_t>(type)].path + "\"/>";
    }
    style += "<path id=\"gone\" d=\"M-1-1 1 1M-1 1 1-1\"/>";
    printFormat(con_, "%s</defs>\n<rect width=\"100%%\" height=\"100%%\" fill=\"#fff\"/>\n", style.c_str());
    printFormat(con_, "<text id=\"heading\" x=\"20\" y=\"28\" font-size=\"15\" font-weight=\"bold\">%s</text>\n",
                xmlText(heading).c_str());
    begun_ = true;
    printAxes();
    printLegend(legend);
    printFormat(con_, "<g id=\"marks\">\n");
  }

  void visit(const common::ListedRecord& listed) override {
    const PlacedObject* p = findPlaced(collector_.placed, listed.type, listed.walk.number());
    if (p == nullptr || p->has(PlacedObject::OUTSIDE)) return;
    double a = common::positionDisplayValue(p->a), b = common::positionDisplayValue(p->b);
    std::string tip = mapObjectText(listed);
    if (p->atPoint > 1) tip += "  (" + std::to_string(p->atPoint) + " objects at this place)";
    std::string ring;
    double r = markRadius(p->scaleCode, shrinkFor(p->type()));
    std::string x = number(frame_.x(a), 2), y = number(frame_.y(b), 2);
    if (const MapNote* note = notes_ ? notes_->find(listed.type, listed.walk.number()) : nullptr) {
      bool added = note->kind == MapNote::Kind::added;
      tip += added ? "  new: only in this file" : "  changed: " + note->text;
      ring = "<circle class=\"ring " + std::string(added ? "added" : "changed") + "\" cx=\"" + x + "\" cy=\"" + y +
             "\" r=\"" + number(r + RING_GAP, 1) + "\"/>";
    }
    printFormat(con_,
                "<g id=\"o-%d-%lld\" class=\"m t%d%s\"><title>%s</title><use href=\"#s%d\" transform=\"translate(%s "
                "%s) scale(%s)\"/>%s</g>\n",
                listed.type, static_cast<long long>(listed.walk.number()), listed.type,
                p->has(PlacedObject::LIBRARY) ? " lib" : "", xmlText(tip).c_str(), listed.type, x.c_str(), y.c_str(),
                number(r, 2).c_str(), ring.c_str());
  }

  // The objects that only the older file holds, where they were.
  void printRemoved() {
    if (notes_ == nullptr) return;
    std::string out;
    for (const MapNote& note : notes_->notes) {
      if (note.kind != MapNote::Kind::removed || !note.placed) continue;
      double a = common::positionDisplayValue(note.a), b = common::positionDisplayValue(note.b);
      if (a < frame_.a0 || a > frame_.a1 || b < frame_.b0 || b > frame_.b1) continue;
      std::string tip = objectName(note.type, note.number) + " removed: only in " + notes_->oldPath + ", " + note.text;
      out += "<g id=\"gone-" + std::to_string(note.type) + "-" + std::to_string(note.number) +
             "\" class=\"gone\"><title>" + xmlText(tip) + "</title><use href=\"#gone\" transform=\"translate(" +
             number(frame_.x(a), 2) + " " + number(frame_.y(b), 2) + ") scale(5)\"/></g>\n";
    }
    printFormat(con_, "%s", out.c_str());
  }

  // The labels, each where it covers no mark and no label placed before it,
  // and the counts of objects that share a place; then the arrows to objects
  // outside the frame.
  void finish() {
    printFormat(con_, "</g>\n<g id=\"labels\" class=\"l\">\n");
    begun_ = false;
    labelling_ = true;
    Coverage coverage(frame_.width, frame_.height);
    for (const PlacedObject& p : collector_.placed) {
      if (p.has(PlacedObject::OUTSIDE)) continue;
      double r = outerRadius(p);
      double x = frame_.x(common::positionDisplayValue(p.a)) - LEFT;
      double y = frame_.y(common::positionDisplayValue(p.b)) - TOP;
      coverage.cover(x - r, y - r, x + r, y + r);
    }
    std::string out;
    for (const PlacedObject& p : collector_.placed) {
      if (p.has(PlacedObject::OUTSIDE) || !p.has(PlacedObject::FIRST_AT_POINT)) continue;
      double r = outerRadius(p);
      double x = frame_.x(common::positionDisplayValue(p.a)) - LEFT;
      double y = frame_.y(common::positionDisplayValue(p.b)) - TOP;
      if (p.atPoint > 1) {
        out += "<text class=\"n\" x=\"" + number(x + LEFT, 1) + "\" y=\"" + number(y + TOP + 3, 1) +
               "\" text-anchor=\"middle\">" + markCountText(p.atPoint) + "</text>\n";
      }
      std::string name = objectName(p.type(), p.number);
      double w = static_cast<double>(name.size()) * LABEL_CHAR;
      // A gap wider than a cell, so that a label's own mark never blocks it.
      const double gap = CELL + 1;
      const double places[][2] = {{r + gap, -LABEL_HEIGHT / 2},
                                  {-r - gap - w, -LABEL_HEIGHT / 2},
                                  {-w / 2, -r - gap - LABEL_HEIGHT},
                                  {-w / 2, r + gap}};
      for (const auto& place : places) {
        double x0 = x + place[0], y0 = y + place[1];
        if (!coverage.free(x0, y0, x0 + w, y0 + LABEL_HEIGHT)) continue;
        coverage.cover(x0, y0, x0 + w, y0 + LABEL_HEIGHT);
        out += "<text id=\"l-" + std::to_string(p.type()) + "-" + std::to_string(p.number) + "\" x=\"" +
               number(x0 + LEFT, 1) + "\" y=\"" + number(y0 + TOP + 9.5, 1) + "\">" + name + "</text>\n";
        break;
      }
      if (out.size() > 64 * 1024) {
        printFormat(con_, "%s", out.c_str());
        out.clear();
      }
    }
    printFormat(con_, "%s</g>\n", out.c_str());
    printArrows();
    labelling_ = false;
    printFormat(con_, "</svg>\n");
  }

  // Closes the document once, however the walk ends.
  void end() {
    if (begun_) printFormat(con_, "</g>\n</svg>\n");
    if (labelling_) printFormat(con_, "</g>\n</svg>\n");
    begun_ = labelling_ = false;
  }

 private:
  // Buildings are the many; the lines over them keep their size.
  double shrinkFor(int type) const { return type == scenery::BUILDING_TYPE ? shrink_ : 1; }

  // How far from its place a mark reaches, its ring included, which no label covers.
  double outerRadius(const PlacedObject& p) const {
    double r = markRadius(p.scaleCode, shrinkFor(p.type()));
    bool ringed = notes_ != nullptr && notes_->find(p.type(), p.number) != nullptr;
    return ringed ? r + RING_GAP + RING_WIDTH / 2 : r;
  }

  std::string headingText(const std::string& path) const {
    int64_t notDrawn = collector_.noCoordinates + collector_.damaged + collector_.cutOff;
    std::string text = path + ": " + plural(drawn_, "object drawn", "objects drawn");
    if (outside_ > 0) text += ", " + std::to_string(outside_) + " far outside";
    if (notDrawn > 0) text += ", " + std::to_string(notDrawn) + " without a place";
    if (notes_ != nullptr) text += "; changes since " + notes_->oldPath;
    return text;
  }

  void printAxes() {
    int decimals = 0;
    double step = roundStep(std::max(frame_.a1 - frame_.a0, frame_.b1 - frame_.b0), decimals);
    double left = LEFT, right = LEFT + frame_.width, top = TOP, bottom = TOP + frame_.height;
    std::string out = "<g id=\"axes\">\n";
    for (auto i = static_cast<long long>(std::ceil(frame_.a0 / step)); static_cast<double>(i) * step <= frame_.a1;
         ++i) {
      std::string x = number(frame_.x(static_cast<double>(i) * step), 2);
      out += "<line class=\"g\" x1=\"" + x + "\" y1=\"" + number(top, 0) + "\" x2=\"" + x + "\" y2=\"" +
             number(bottom, 0) + "\"/><text class=\"tick-a\" x=\"" + x + "\" y=\"" + number(bottom + 16, 0) +
             "\" text-anchor=\"middle\">" + number(static_cast<double>(i) * step, decimals) + "</text>\n";
    }
    for (auto i = static_cast<long long>(std::ceil(frame_.b0 / step)); static_cast<double>(i) * step <= frame_.b1;
         ++i) {
      std::string y = number(frame_.y(static_cast<double>(i) * step), 2);
      out += "<line class=\"g\" x1=\"" + number(left, 0) + "\" y1=\"" + y + "\" x2=\"" + number(right, 0) + "\" y2=\"" +
             y + "\"/><text class=\"tick-b\" x=\"" + number(left - 6, 0) + "\" y=\"" + y +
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
    lines.push_back(plural(drawn_, "object drawn", "objects drawn"));
    if (outside_ > 0)
      lines.push_back(plural(outside_, "object far outside, at the arrows", "objects far outside, at the arrows"));
    int64_t leftOut = collector_.noCoordinates + collector_.damaged + collector_.cutOff;
    if (leftOut > 0) {
      lines.push_back(plural(leftOut, "record not drawn:", "records not drawn:"));
      if (collector_.noCoordinates > 0) {
        lines.push_back("  " + std::to_string(collector_.noCoordinates) + " too short to hold coordinates");
      }
      if (collector_.damaged > 0)
        lines.push_back("  " + std::to_string(collector_.damaged) + " damaged, ending the section");
      if (collector_.cutOff > 0)
        lines.push_back("  " + std::to_string(collector_.cutOff) + " cut off by the end of the file");
    }
    if (!whole) lines.push_back("the file ends inside a record");
    lines.push_back("a number on a mark: objects at one place");
    if (shrink_ < 1)
      lines.push_back("buildings drawn at " + number(shrink_ * 100, 0) + "% of these sizes, so many are they");
    if (notes_ != nullptr) {
      lines.push_back("solid ring: changed; dashed ring: new;");
      lines.push_back("dashed cross: only in " + notes_->oldPath);
    }
    return lines;
  }

  void printLegend(const std::vector<std::string>& lines) {
    double x = LEFT + frame_.width + 40;
    double y = TOP + 10;
    std::string out = "<g id=\"legend\">\n";
    scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
    for (int type : common::EDITABLE_TYPES) {
      int64_t count = collector_.perType[static_cast<size_t>(type)];
      if (count == 0) continue;
      out += "<g class=\"m t" + std::to_string(type) + "\"><use href=\"#s" + std::to_string(type) +
             "\" transform=\"translate(" + number(x + 6, 0) + " " + number(y, 0) + ") scale(5)\"/><text x=\"" +
             number(x + 18, 0) + "\" y=\"" + number(y + 4, 0) + "\">" + std::to_string(type) + " " +
             xmlText(table[static_cast<size_t>(type)].typeName) + " (" + std::to_string(count) + ")</text></g>\n";
      y += 20;
    }
    if (collector_.library > 0) {
      out += "<g class=\"m t9 lib\"><use href=\"#s9\" transform=\"translate(" + number(x + 6, 0) + " " + number(y, 0) +
             ") scale(5)\"/><text x=\"" + number(x + 18, 0) + "\" y=\"" + number(y + 4, 0) +
             "\">hollow: library object, cannot be changed (" + std::to_string(collector_.library) + ")</text></g>\n";
      y += 20;
    }
    // The sizes drawn, one mark for each ScaleCode present.
    y += 16;
    out += "<text x=\"" + number(x, 0) + "\" y=\"" + number(y + 4, 0) + "\">ScaleCode</text>\n";
    double at = x + 76;
    for (size_t code = 0; code < collector_.scaleCodes.size(); ++code) {
      if (!collector_.scaleCodes[code]) continue;
      double r = markRadius(static_cast<int>(code), 1);
      out += "<g id=\"size-" + std::to_string(code) + "\"><circle cx=\"" + number(at + r, 1) + "\" cy=\"" +
             number(y, 0) + "\" r=\"" + number(r, 2) + "\" fill=\"#999\"/><text x=\"" + number(at + r, 1) + "\" y=\"" +
             number(y + 26, 0) + "\" text-anchor=\"middle\">" +
             (static_cast<int>(code) == LARGEST_SIZE ? std::to_string(code) + "+" : std::to_string(code)) +
             "</text></g>\n";
      at += 2 * r + 10;
    }
    y += 24;
    for (const std::string& line : lines) {
      y += 20;
      out += "<text x=\"" + number(x, 0) + "\" y=\"" + number(y, 0) + "\" xml:space=\"preserve\">" + xmlText(line) +
             "</text>\n";
    }
    printFormat(con_, "%s</g>\n", out.c_str());
  }

  // One arrow at the frame's edge for each of the eight ways out, with the
  // count of objects that lie that way and the first of their names.
  void printArrows() {
    if (outside_ == 0) return;
    struct Way {
      int64_t count = 0;
      double sumA = 0, sumB = 0;
      std::string names;
      int named = 0;
    };
    std::array<Way, 9> ways;
    for (const PlacedObject& p : collector_.placed) {
      if (!p.has(PlacedObject::OUTSIDE)) continue;
      double a = common::positionDisplayValue(p.a), b = common::positionDisplayValue(p.b);
      int column = a < frame_.a0 ? 0 : a > frame_.a1 ? 2 : 1;
      int row = b > frame_.b1 ? 0 : b < frame_.b0 ? 2 : 1;
      Way& way = ways[static_cast<size_t>(row * 3 + column)];
      ++way.count;
      way.sumA += std::clamp(a, frame_.a0, frame_.a1);
      way.sumB += std::clamp(b, frame_.b0, frame_.b1);
      if (way.named < 6) way.names += (way.named++ == 0 ? "" : ", ") + objectName(p.type(), p.number);
    }
    std::string out = "<g id=\"outside\">\n";
    for (size_t i = 0; i < ways.size(); ++i) {
      const Way& way = ways[i];
      if (way.count == 0) continue;
      double dx = static_cast<double>(i % 3) - 1, dy = static_cast<double>(i / 3) - 1;
      double length = std::hypot(dx, dy);
      dx /= length;
      dy /= length;
      double n = static_cast<double>(way.count);
      double x = frame_.x(way.sumA / n), y = frame_.y(way.sumB / n);
      // The tip on the edge, the tail inside the frame.
      std::string names = way.names + (way.count > way.named ? ", ..." : "");
      std::string text = plural(way.count, "object", "objects") + " this way: " + names;
      out += "<g class=\"out\"><title>" + xmlText(text) + "</title><path d=\"M" + number(x, 1) + " " + number(y, 1) +
             "l" + number(-dx * 14 - dy * 6, 1) + " " + number(-dy * 14 + dx * 6, 1) + "l" + number(dy * 12, 1) + " " +
             number(-dx * 12, 1) + "Z\" fill=\"#000\"/><text x=\"" + number(x - dx * 24, 1) + "\" y=\"" +
             number(y - dy * 24 + 4, 1) + "\" text-anchor=\"" +
             (dx > 0   ? "end"
              : dx < 0 ? "start"
                       : "middle") +
             "\">" + xmlText(text) + "</text></g>\n";
    }
    printFormat(con_, "%s</g>\n", out.c_str());
  }

  console::Console& con_;
  const MapCollector& collector_;
  Frame frame_;
  const MapNotes* notes_;
  int64_t drawn_ = 0, outside_ = 0;
  double legendWidth_ = 0;
  double shrink_ = 1;  // of every mark, where they crowd
  bool begun_ = false, labelling_ = false;
};

}  // namespace

bool writeMap(console::Console& con, std::FILE* stream, const std::string& path, const scenery::ObjectTypeTable& table,
              const common::Selection& selection, const MapNotes* notes) {
  MapCollector collector;
  bool whole = common::walkSelection(con, stream, path, table, selection, collector);
  MapBounds bounds = fitMap(collector.placed, selection);
  holdRemoved(bounds, notes);
  MapWriter writer(con, collector, bounds, notes);
  try {
    writer.begin(path, whole);
    // Type by type, the densest first, so that no type hides the others.
    for (int type : drawingOrder(collector.placed, bounds)) {
      whole = common::walkSelection(con, stream, path, table, onlyType(selection, type), writer) && whole;
    }
    writer.printRemoved();
    writer.finish();
  } catch (...) {
    writer.end();
    throw;
  }
  return whole;
}

}  // namespace pictures

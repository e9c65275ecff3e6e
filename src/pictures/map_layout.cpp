#include "pictures/map_layout.h"

#include <algorithm>
#include <cmath>

#include "common/objects.h"
#include "common/utf8.h"

namespace pictures {

using common::ListedRecord;
using common::RecordState;

namespace {

// How far beyond the middle half of the objects, in widths of that half, an
// object still belongs to the main group: a mountain beside a town does, an
// object left at the default place far away does not.
constexpr double GROUP_REACH = 20;
// The least reach, in position units, where most objects share one place.
constexpr double LEAST_REACH = 1;

double shownA(const PlacedObject& p) { return common::positionDisplayValue(p.a); }
double shownB(const PlacedObject& p) { return common::positionDisplayValue(p.b); }

// The value below which a fraction q of the objects lie, by one coordinate;
// reorders placed.
template <typename Value>
double quantile(std::vector<PlacedObject>& placed, double q, Value value) {
  size_t at = static_cast<size_t>(q * static_cast<double>(placed.size() - 1));
  std::nth_element(placed.begin(), placed.begin() + static_cast<std::ptrdiff_t>(at), placed.end(),
                   [&](const PlacedObject& x, const PlacedObject& y) { return value(x) < value(y); });
  return value(placed[at]);
}

bool walkOrder(const PlacedObject& x, const PlacedObject& y) {
  return x.type() != y.type() ? x.type() < y.type() : x.number < y.number;
}

void countSharedPlaces(std::vector<PlacedObject>& placed) {
  std::sort(placed.begin(), placed.end(), [](const PlacedObject& x, const PlacedObject& y) {
    if (x.a != y.a) return x.a < y.a;
    if (x.b != y.b) return x.b < y.b;
    return walkOrder(x, y);
  });
  for (size_t first = 0; first < placed.size();) {
    size_t end = first + 1;
    while (end < placed.size() && placed[end].a == placed[first].a && placed[end].b == placed[first].b) ++end;
    auto count = static_cast<uint16_t>(std::min<size_t>(end - first, 65535));
    for (size_t i = first; i < end; ++i) placed[i].atPoint = count;
    placed[first].typeAndFlags |= PlacedObject::FIRST_AT_POINT;
    first = end;
  }
}

}  // namespace

const std::array<TypeLook, scenery::TYPE_COUNT + 1> TYPE_LOOKS = {{
    {"", ""},
    {"", ""},
    {"#1f77b4", "M-.9-.9H.9V.9H-.9Z"},
    {"#17becf", "M1 0 .5.87-.5.87-1 0-.5-.87.5-.87Z"},
    {"#8c564b", "M0-1.25 1.25 0 0 1.25-1.25 0Z"},
    {"#9467bd", "M0-1.2 1.1.8H-1.1Z"},
    {"", ""},
    {"#2ca02c", "M0 1.2 1.1-.8H-1.1Z"},
    {"#ff7f0e", "M-.4-1.1H.4V-.4H1.1V.4H.4V1.1H-.4V.4H-1.1V-.4H-.4Z"},
    {"#d62728", "M1 0A1 1 0 0 1-1 0A1 1 0 0 1 1 0Z"},
}};

std::string markCountText(int64_t count) {
  if (count <= LARGEST_WHOLE_COUNT) return std::to_string(count);
  return std::to_string(count / 1000) + "k";
}

double markRadius(int scaleCode) { return 5 * std::pow(1.25, std::min(scaleCode, LARGEST_SIZE) - 4); }

bool positionOf(const ListedRecord& listed, double& a, double& b) {
  if (listed.state != RecordState::ok && listed.state != RecordState::tooShort) return false;
  auto positionA = scenery::positionA(listed.record, listed.entry);
  auto positionB = scenery::positionB(listed.record, listed.entry);
  if (!positionA || !positionB) return false;
  a = common::positionDisplayValue(*positionA);
  b = common::positionDisplayValue(*positionB);
  return true;
}

void MapCollector::visit(const ListedRecord& listed) {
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
  PlacedObject p{};
  p.a = *scenery::positionA(listed.record, listed.entry);
  p.b = *scenery::positionB(listed.record, listed.entry);
  p.number = static_cast<uint32_t>(listed.walk.number());
  p.typeAndFlags = static_cast<uint8_t>(listed.type);
  auto code = scenery::scaleCode(listed.record, listed.entry);
  p.scaleCode = code.value_or(scenery::NORMAL_SCALE);
  if (scenery::isLibraryObject(listed.record)) {
    p.typeAndFlags |= PlacedObject::LIBRARY;
    ++library;
  }
  scaleCodes[std::min<size_t>(p.scaleCode, scaleCodes.size() - 1)] = true;
  ++perType[static_cast<size_t>(listed.type)];
  placed.push_back(p);
}

MapBounds fitMap(std::vector<PlacedObject>& placed, const common::Selection& selection) {
  countSharedPlaces(placed);
  MapBounds bounds{INFINITY, -INFINITY, INFINITY, -INFINITY};
  if (selection.area) {
    common::ShownPoint low = selection.area->boundsLow(), high = selection.area->boundsHigh();
    bounds = {static_cast<double>(low.a) / 1e4, static_cast<double>(high.a) / 1e4, static_cast<double>(low.b) / 1e4,
              static_cast<double>(high.b) / 1e4};
  } else if (!placed.empty()) {
    double lowA = quantile(placed, 0.25, shownA), highA = quantile(placed, 0.75, shownA);
    double lowB = quantile(placed, 0.25, shownB), highB = quantile(placed, 0.75, shownB);
    double reach = std::max({(highA - lowA) * GROUP_REACH, (highB - lowB) * GROUP_REACH, LEAST_REACH});
    for (PlacedObject& p : placed) {
      double a = shownA(p), b = shownB(p);
      if (a < lowA - reach || a > highA + reach || b < lowB - reach || b > highB + reach) {
        p.typeAndFlags |= PlacedObject::OUTSIDE;
        continue;
      }
      bounds = {std::min(bounds.a0, a), std::max(bounds.a1, a), std::min(bounds.b0, b), std::max(bounds.b1, b)};
    }
  }
  std::sort(placed.begin(), placed.end(), walkOrder);
  return bounds;
}

const PlacedObject* findPlaced(const std::vector<PlacedObject>& placed, int type, int64_t number) {
  PlacedObject key{};
  key.typeAndFlags = static_cast<uint8_t>(type);
  key.number = static_cast<uint32_t>(number);
  auto at = std::lower_bound(placed.begin(), placed.end(), key, walkOrder);
  if (at == placed.end() || at->type() != type || at->number != key.number) return nullptr;
  return &*at;
}

std::string mapObjectText(const ListedRecord& listed) {
  std::string text =
      std::to_string(listed.type) + ":" + std::to_string(listed.walk.number()) + " " + listed.entry.typeName;
  auto a = scenery::positionA(listed.record, listed.entry);
  auto b = scenery::positionB(listed.record, listed.entry);
  if (a && b) {
    text += "  A " + console::formatFourDecimals(common::positionDisplayValue(*a)) + ", B " +
            console::formatFourDecimals(common::positionDisplayValue(*b));
  }
  std::string details = common::objectDetailsText(listed.entry, listed.type, listed.record);
  return details.empty() ? text : text + "  " + details;
}

const MapNote* MapNotes::find(int type, int64_t number) const {
  auto at = std::lower_bound(
      notes.begin(), notes.end(), std::make_pair(type, number),
      [](const MapNote& n, const std::pair<int, int64_t>& key) { return std::make_pair(n.type, n.number) < key; });
  if (at == notes.end() || at->type != type || at->number != number) return nullptr;
  return &*at;
}

void holdRemoved(MapBounds& bounds, const MapNotes* notes) {
  if (notes == nullptr) return;
  for (const MapNote& note : notes->notes) {
    if (note.kind != MapNote::Kind::removed || !note.placed) continue;
    double a = common::positionDisplayValue(note.a), b = common::positionDisplayValue(note.b);
    bounds = {std::min(bounds.a0, a), std::max(bounds.a1, a), std::min(bounds.b0, b), std::max(bounds.b1, b)};
  }
}

std::vector<int> drawingOrder(const std::vector<PlacedObject>& placed, MapBounds bounds) {
  constexpr int SIDE = 64;
  std::array<int64_t, scenery::TYPE_COUNT + 1> inFrame{};
  std::array<std::vector<bool>, scenery::TYPE_COUNT + 1> held;
  std::array<int64_t, scenery::TYPE_COUNT + 1> cells{};
  double spanA = std::max(bounds.a1 - bounds.a0, 1e-9), spanB = std::max(bounds.b1 - bounds.b0, 1e-9);
  auto cell = [](double at, double span) { return std::clamp(static_cast<int>(at / span * SIDE), 0, SIDE - 1); };
  for (const PlacedObject& p : placed) {
    auto type = static_cast<size_t>(p.type());
    double a = shownA(p), b = shownB(p);
    if (a < bounds.a0 || a > bounds.a1 || b < bounds.b0 || b > bounds.b1) continue;
    if (held[type].empty()) held[type].assign(SIDE * SIDE, false);
    ++inFrame[type];
    auto at = static_cast<size_t>(cell(b - bounds.b0, spanB) * SIDE + cell(a - bounds.a0, spanA));
    if (!held[type][at]) {
      held[type][at] = true;
      ++cells[type];
    }
  }
  auto density = [&](int type) {
    auto t = static_cast<size_t>(type);
    return cells[t] == 0 ? 0.0 : static_cast<double>(inFrame[t]) / static_cast<double>(cells[t]);
  };
  std::vector<int> order{scenery::BUILDING_TYPE};
  for (int type : common::EDITABLE_TYPES) {
    if (type != scenery::BUILDING_TYPE) order.push_back(type);
  }
  std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return density(x) > density(y); });
  return order;
}

common::Selection onlyType(const common::Selection& selection, int type) {
  common::Selection part = selection;
  for (int other = 0; other <= scenery::TYPE_COUNT; ++other) {
    if (other != type) part.ranges[static_cast<size_t>(other)].clear();
  }
  return part;
}

namespace {

constexpr char REPLACEMENT[] = "\xEF\xBF\xBD";

}  // namespace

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
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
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

}  // namespace pictures

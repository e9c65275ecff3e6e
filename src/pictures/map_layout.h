// What the SVG map and the HTML page share: a compact place for each object
// drawn, gathered by a first walk, and the frame that fits the main group.
// Only the pictures include it; the rooms above take map.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/selected_records.h"
#include "common/selection.h"
#include "pictures/map_notes.h"
#include "scenery/layout.h"

namespace pictures {

// How each type is drawn on both maps: its colour, and its mark of radius 1
// around the origin as SVG path data, which a canvas takes as it is.
struct TypeLook {
  const char* colour;
  const char* path;
};

// Indexed by type number; 1 and 6 are never drawn.
extern const std::array<TypeLook, scenery::TYPE_COUNT + 1> TYPE_LOOKS;

// The radius of a mark, in pixels: a quarter larger for each ScaleCode step, 4
// being the usual, so that neighbouring sizes can be told apart; codes above
// 8 as 8.
double markRadius(int scaleCode);
constexpr int LARGEST_SIZE = 8;

// The count of objects on a mark that holds several: whole up to this, in
// thousands above it ("32k"), so that it stays short enough to read on a mark.
constexpr int64_t LARGEST_WHOLE_COUNT = 999;
std::string markCountText(int64_t count);

// One object that has a place, 16 bytes, so that a full file's worth stays small.
struct PlacedObject {
  int32_t a;  // the position words
  int32_t b;
  uint32_t number;
  uint8_t typeAndFlags;  // the type in the low four bits, the flags above
  uint8_t scaleCode;
  uint16_t atPoint;  // how many objects share this place, at most 65535

  static constexpr uint8_t LIBRARY = 0x10, OUTSIDE = 0x20, FIRST_AT_POINT = 0x40;

  int type() const { return typeAndFlags & 0x0F; }
  bool has(uint8_t flag) const { return (typeAndFlags & flag) != 0; }
};
static_assert(sizeof(PlacedObject) == 16);

// The place a listed record has on a map, as shown values; false for none.
bool positionOf(const common::ListedRecord& listed, double& a, double& b);

// The first walk: what the picture must hold, and each drawn object's place.
class MapCollector : public common::RecordVisitor {
 public:
  void visit(const common::ListedRecord& listed) override;

  std::vector<PlacedObject> placed;  // in walk order: by type, then number
  std::array<int64_t, scenery::TYPE_COUNT + 1> perType{};
  std::array<bool, LARGEST_SIZE + 1> scaleCodes{};  // which sizes are drawn, the largest for any above
  int64_t library = 0, noCoordinates = 0, damaged = 0, cutOff = 0;
};

// The values at the plot's edges, in shown position units.
struct MapBounds {
  double a0, a1, b0, b1;
};

// The frame: the selection's area when it has one, else the main group of
// objects, far ones marked OUTSIDE. Marks objects sharing a place with their
// count, the first of them FIRST_AT_POINT. Leaves placed in walk order.
MapBounds fitMap(std::vector<PlacedObject>& placed, const common::Selection& selection);

// The placed object of that type and number, or nullptr.
const PlacedObject* findPlaced(const std::vector<PlacedObject>& placed, int type, int64_t number);

// The bounds widened to the places of the objects that only the older file holds.
void holdRemoved(MapBounds& bounds, const MapNotes* notes);

// The order both maps draw the types in: the densest first, so that the
// crowded ones lie under the sparse and none hides the others where the frame
// fits them. A type's density is its objects in the frame for each cell of a
// 64 by 64 grid over the frame that holds one of them; types alike keep the
// order buildings, then by number. Every editable type is in it.
std::vector<int> drawingOrder(const std::vector<PlacedObject>& placed, MapBounds bounds);

// A selection of the same objects, of one type only.
common::Selection onlyType(const common::Selection& selection, int type);

// Text as XML character data or an attribute value, which serves HTML too:
// the markup characters escaped, and bytes that are no UTF-8, or characters
// XML forbids, replaced by U+FFFD.
std::string xmlText(std::string_view text);

}  // namespace pictures

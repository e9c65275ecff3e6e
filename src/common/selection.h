// Which objects a command-line edit or listing names: TYPE, TYPE:NUMBER or
// TYPE:FIRST-LAST, and building kinds and an area that narrow them.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scenery/layout.h"

namespace common {

// Numbers as the walk counts them; every object of a type runs up to this one.
constexpr int64_t LAST_NUMBER = std::numeric_limits<int64_t>::max();

struct NumberRange {
  int64_t first;
  int64_t last;
  bool every;         // the whole section, however long
  std::string given;  // the OBJECT as it was given, for messages
};

// A place as the listing shows it, in ten-thousandths of a position unit, so
// that a value typed as shown compares exactly.
struct ShownPoint {
  int64_t a;
  int64_t b;
};

// Where selected objects lie: in a rectangle, edges included, and within a
// distance of a point, the edge included; either or both.
struct Area {
  std::optional<ShownPoint> low, high;  // the rectangle's corners, low below high on both axes
  std::optional<ShownPoint> centre;
  int64_t radius = 0;

  // The rectangle that holds the whole area.
  ShownPoint boundsLow() const;
  ShownPoint boundsHigh() const;
};

struct Selection {
  // Indexed by type number, as the type table is.
  std::array<std::vector<NumberRange>, scenery::TYPE_COUNT + 1> ranges;
  // Only buildings whose kind has one of these names (buildingKindName's
  // texts), each once, in the order given; empty for all.
  std::vector<const char*> kindNames;
  // Only objects whose position lies in it; none for anywhere.
  std::optional<Area> area;
};

// Adds one OBJECT to selection; returns what is wrong with it, or nothing.
std::string addObject(Selection& selection, std::string_view given);

// Adds the building kind that text names; returns what is wrong with it, or nothing.
std::string addKind(Selection& selection, std::string_view text);

// Whether a record passes the selection's kinds (any record when it names
// none, else a building whose kind is one of them) and its area (any record
// when it has none, else one whose position lies in it).
bool keepsRecord(const Selection& selection, scenery::ConstRecordBytes record, const scenery::ObjectTypeEntry& entry);

// The place a record shows, or nothing when it is too short to hold one.
std::optional<ShownPoint> shownPosition(scenery::ConstRecordBytes record, const scenery::ObjectTypeEntry& entry);

// Sets the rectangle from "A1,B1,A2,B2", or the circle from "A,B" and "R";
// returns what is wrong with the text, or nothing.
std::string setWithin(Selection& selection, std::string_view corners);
std::string setNear(Selection& selection, std::string_view centre, std::string_view radius);

// The selection's kinds as text: "Windsock", "Windsock or Control tower".
std::string kindNamesText(const Selection& selection);

// The refusal for a number past the end of a section that holds count
// objects, for the first such number that ranges select; empty when none does.
std::string missingObjectRefusal(const std::vector<NumberRange>& ranges, int64_t count, const char* typeName,
                                 const std::string& path);

// The name of the building kind that text names, by name in any case or by one
// of its two codes, or nullptr.
const char* parseKind(std::string_view text);

// Parses a whole number without sign into value; false for anything else.
bool parseWholeNumber(std::string_view text, int32_t& value);
bool parseWholeNumber(std::string_view text, int64_t& value);

// Answers "is this number selected?" for increasing numbers, in one pass over
// a type's ranges.
class NumberCursor {
 public:
  explicit NumberCursor(const std::vector<NumberRange>& ranges);

  // Whether number is selected; numbers must be asked in increasing order.
  bool selects(int64_t number);

  // The largest number selected, or 0 when none is.
  int64_t last() const { return merged_.empty() ? 0 : merged_.back().last; }

 private:
  struct Span {
    int64_t first;
    int64_t last;
  };
  std::vector<Span> merged_;
  size_t at_ = 0;
};

}  // namespace common

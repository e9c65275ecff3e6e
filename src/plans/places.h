// A plan's rows by place: each row names its object by its type, its raw
// position and (for a building) its kind, for the object to be found at the
// same place in another version of the file, whose numbers and offsets differ.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plans/plan_entry.h"

namespace plans {

// The columns or keys that a row by place is read from, beside an entry's fields.
// The positions shown, rounded to four decimals, tell a place to a plan by
// offset alone, where the raw ones are not given; --match place ignores them.
enum PlaceField { POSITION_A_RAW, POSITION_B_RAW, KIND_CODE, POSITION_A, POSITION_B, PLACE_FIELD_COUNT };
constexpr const char* PLACE_FIELD_NAMES[PLACE_FIELD_COUNT] = {"position_a_raw", "position_b_raw", "kind_code",
                                                              "position_a", "position_b"};

using PlaceValues = std::array<std::optional<std::string_view>, PLACE_FIELD_COUNT>;

// The place field that the known name numbered number is, or -1.
int placeFieldOf(int number);

// Reads into place the positions, both given, and for a building the kind
// code where given, that values hold for an entry of type; returns what is wrong.
std::string readPlace(int type, const PlaceValues& values, EntryPlace& place);

// The place that values tell for an entry of type, for a plan by offset to
// hold against the object it meets: by the raw positions, else by those
// shown; none where neither pair is given whole or a value is wrong, as the
// listing's other columns are ignored.
std::optional<EntryPlace> placeOf(int type, const PlaceValues& values);

// Two positions, and with, each bit mixed into every bit of the answer, for
// a table's slot or a digest: positions lie on grids that a plain product
// would fold together.
uint64_t mixedPositions(int32_t a, int32_t b, uint64_t with = 0);

// A position as a listing shows it, "16385.5001", in ten-thousandths; false
// for any other text.
bool shownPosition(std::string_view text, int32_t& tenThousandths);

// One row: an entry, whose number and offset are those of the version it was
// listed from until the row is found, and its place; 16 bytes beside the entry.
struct PlaceRow {
  PlanEntry entry;
  int32_t positionA;
  int32_t positionB;
  int8_t kind;  // buildings only
  bool hasKind;
  // The objects found there so far; the first one is named by entry's number and offset.
  uint32_t found;
};
static_assert(sizeof(PlaceRow) <= sizeof(PlanEntry) + 16);

// The place of a row as a message tells it: "9 Building at A 32768 B -16384 kind 2".
std::string placeText(const PlaceRow& row, const char* typeName);

// The rows of a plan by place, in the order of the plan, each place once: a
// place given again with the same values is dropped, with other values refused.
class Places {
 public:
  // Makes the row of entry and the place values of its line or object, and
  // keeps it; returns what is wrong, which needs the entry's line before it.
  std::string add(const PlanEntry& entry, const PlaceValues& values);

  std::vector<PlaceRow>& rows() { return rows_; }
  const std::vector<PlaceRow>& rows() const { return rows_; }
  bool empty() const { return rows_.empty(); }

  // The row whose place a record of type holds, or nullptr.
  PlaceRow* at(int type, int32_t positionA, int32_t positionB, std::optional<int8_t> kind);

 private:
  static constexpr uint32_t EMPTY = UINT32_MAX;
  static size_t slot(int type, int32_t a, int32_t b, int kind);
  void grow();

  std::vector<PlaceRow> rows_;
  std::vector<uint32_t> slots_;
};

}  // namespace plans

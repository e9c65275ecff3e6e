// The fields a plan entry is read from, the limits of their values, and the
// names a TSV column or JSON key may have: what TSV and JSON share.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/listed_fields.h"
#include "common/objects.h"
#include "plans/plan_entry.h"

namespace plans {

// The fields a plan entry is read from.
enum Field { TYPE, NUMBER, OFFSET, SCALE_CODE, RANGE, RANGE_NM, FIELD_COUNT };
constexpr const char* FIELD_NAMES[FIELD_COUNT] = {"type", "number", "offset", "scale_code", "range", "range_nm"};

// Each field as given: nothing for absent, null or empty, else its text, which
// lives in the line read or in the JSON reader.
using Values = std::array<std::optional<std::string_view>, FIELD_COUNT>;

// text in quotes for a message, shown whole whatever bytes it holds.
std::string inQuotes(std::string_view text);

// The listing's text for the last range met, which the entries of a plan made
// from a listing give beside their range_nm, almost always the same one.
class MilesText {
 public:
  std::string_view of(uint16_t range) {
    if (!known_ || range != range_) {
      text_ = common::rangeMilesText(range);
      range_ = range;
      known_ = true;
    }
    return text_;
  }

 private:
  bool known_ = false;
  uint16_t range_ = 0;
  std::string text_;
};

// What is wrong with a ScaleCode or range that a record may hold but no edit
// may set, as makeEntry tells it of a value written as its digits; empty for
// none or a value an edit may set.
std::string heldValueProblem(Field field, std::optional<int64_t> value);

// Makes an entry of the values of one line or object; returns what is wrong.
std::string makeEntry(const Values& values, size_t line, PlanEntry& entry, MilesText& milesText);

// Every name that a column or key may have: the plan's fields, at their Field
// numbers, then the listing's other fields, which a plan ignores, then the
// keys of the listing's document, which only JSON has.
struct KnownNames {
  std::vector<std::string_view> names;
  size_t columns;  // how many of them a TSV header may name
  int objects;     // the document's list of objects
  // The number of the one name at each hash of a name, or NO_NAME, or
  // SHARED_HASH where two have it, for a key to be found at a glance.
  std::array<int8_t, 64> byHash;
};

constexpr int8_t NO_NAME = -1;
constexpr int8_t SHARED_HASH = -2;

inline size_t nameHash(std::string_view name) {
  if (name.empty()) return 0;
  return (name.size() * 31 + static_cast<unsigned char>(name[0]) + static_cast<unsigned char>(name.back()) * 7) % 64;
}

constexpr size_t MOST_NAMES = FIELD_COUNT + std::size(common::LISTED_FIELDS) + 3;
// One bit for each known name, for the names an entry has given.
using NameSet = uint32_t;
static_assert(MOST_NAMES <= 32);

// Made once, on the first call.
const KnownNames& knownNames();

// The number of a known name among the first count, or -1.
inline int nameNumber(const KnownNames& known, std::string_view name, size_t count) {
  int8_t hashed = known.byHash[nameHash(name)];
  if (hashed == NO_NAME) return -1;
  if (hashed != SHARED_HASH) {
    if (static_cast<size_t>(hashed) >= count) return -1;
    std::string_view held = known.names[static_cast<size_t>(hashed)];
    if (held.size() != name.size()) return -1;
    // Compared here: names are a few bytes, which a call to compare costs more than.
    for (size_t i = 0; i < held.size(); ++i) {
      if (held[i] != name[i]) return -1;
    }
    return hashed;
  }
  auto end = known.names.begin() + static_cast<std::ptrdiff_t>(count);
  auto found = std::find(known.names.begin(), end, name);
  return found == end ? -1 : static_cast<int>(found - known.names.begin());
}

inline NameSet nameBit(int number) { return NameSet{1} << number; }

// Refuses a column or key that is no known name, with the one meant where one is near.
std::string unknownName(const std::string& what, std::string_view name, size_t count);

std::string lineLabel(size_t number);  // "plan line 4"

// The UTF-8 byte order mark, which a plan may begin with, and the refusal of one met anywhere else.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
std::string misplacedByteOrderMark(size_t line);

// The refusal of a row or object (what) that names another file than the one edited.
std::string otherFileProblem(const char* what, std::string_view file);

// The refusal of a line or JSON entry longer than longest, which begins on line.
std::string tooLong(const char* what, size_t line, size_t longest);

}  // namespace plans

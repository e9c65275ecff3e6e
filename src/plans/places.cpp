#include "plans/places.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <new>

#include "plans/fields.h"
#include "scenery/layout.h"

namespace plans {
namespace {

bool sameValues(const PlanEntry& a, const PlanEntry& b) { return a.scaleCode == b.scaleCode && a.range == b.range; }

// Whether text is a whole number that Number holds, then in value: by a
// loop over the few digits of a place, quicker than from_chars, which judges
// a longer one.
template <typename Number>
bool parsed(std::string_view text, Number& value) {
  bool negative = !text.empty() && text[0] == '-';
  size_t digits = text.size() - (negative ? 1 : 0);
  int64_t read = 0;
  if (digits == 0) return false;
  if (digits <= 18) {
    for (char c : text.substr(negative ? 1 : 0)) {
      if (c < '0' || c > '9') return false;
      read = read * 10 + (c - '0');
    }
    if (negative) read = -read;
  } else if (auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read);
             error != std::errc() || end != text.data() + text.size()) {
    return false;
  }
  if (read < std::numeric_limits<Number>::min() || read > std::numeric_limits<Number>::max()) return false;
  value = static_cast<Number>(read);
  return true;
}

template <typename Number>
std::string readNumber(PlaceField field, std::string_view text, Number& value) {
  if (parsed(text, value)) return "";
  return std::string(PLACE_FIELD_NAMES[field]) + " must be a whole number from " +
         std::to_string(std::numeric_limits<Number>::min()) + " to " +
         std::to_string(std::numeric_limits<Number>::max()) + ", not " + inQuotes(text);
}

}  // namespace

int placeFieldOf(int number) {
  static const std::array<int, PLACE_FIELD_COUNT> numbers = [] {
    std::array<int, PLACE_FIELD_COUNT> found{};
    const KnownNames& known = knownNames();
    for (int field = 0; field < PLACE_FIELD_COUNT; ++field) {
      found[static_cast<size_t>(field)] = nameNumber(known, PLACE_FIELD_NAMES[field], known.columns);
    }
    return found;
  }();
  auto at = std::find(numbers.begin(), numbers.end(), number);
  return number < 0 || at == numbers.end() ? -1 : static_cast<int>(at - numbers.begin());
}

std::string readPlace(int type, const PlaceValues& values, EntryPlace& place) {
  std::string wrong = readNumber(POSITION_A_RAW, *values[POSITION_A_RAW], place.positionA);
  if (wrong.empty()) wrong = readNumber(POSITION_B_RAW, *values[POSITION_B_RAW], place.positionB);
  place.kind.reset();
  if (wrong.empty() && type == scenery::BUILDING_TYPE && values[KIND_CODE]) {
    int8_t kind = 0;
    wrong = readNumber(KIND_CODE, *values[KIND_CODE], kind);
    place.kind = kind;
  }
  return wrong;
}

bool shownPosition(std::string_view text, int32_t& tenThousandths) {
  size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view decimals = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() || whole.size() > 5 || decimals.size() > 4 ||
      (point != std::string_view::npos && decimals.empty())) {
    return false;
  }
  int32_t value = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  for (size_t at = 0; at < 4; ++at) {
    char c = at < decimals.size() ? decimals[at] : '0';
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  tenThousandths = value;
  return true;
}

std::optional<EntryPlace> placeOf(int type, const PlaceValues& values) {
  // Read for every row of a listing fed back, so without the messages that readPlace makes.
  EntryPlace place{};
  bool raw = values[POSITION_A_RAW] && values[POSITION_B_RAW];
  if (raw && (!parsed(*values[POSITION_A_RAW], place.positionA) || !parsed(*values[POSITION_B_RAW], place.positionB))) {
    return std::nullopt;
  }
  if (!raw && (!values[POSITION_A] || !values[POSITION_B] || !shownPosition(*values[POSITION_A], place.positionA) ||
               !shownPosition(*values[POSITION_B], place.positionB))) {
    return std::nullopt;
  }
  place.shown = !raw;
  if (int8_t kind = 0; type == scenery::BUILDING_TYPE && values[KIND_CODE]) {
    if (!parsed(*values[KIND_CODE], kind)) return std::nullopt;
    place.kind = kind;
  }
  return place;
}

std::string placeText(const PlaceRow& row, const char* typeName) {
  std::string text = std::to_string(row.entry.type) + " " + typeName + " at A " + std::to_string(row.positionA) +
                     " B " + std::to_string(row.positionB);
  if (row.hasKind) text += " kind " + std::to_string(row.kind);
  return text;
}

std::string Places::add(const PlanEntry& entry, const PlaceValues& values) {
  PlaceRow row{entry, 0, 0, 0, false, 0};
  for (int field = POSITION_A_RAW; field <= POSITION_B_RAW; ++field) {
    if (!values[field]) return std::string("no ") + PLACE_FIELD_NAMES[field] + " given, which --match place needs";
  }
  EntryPlace place{};
  std::string wrong = readPlace(entry.type, values, place);
  if (!wrong.empty()) return wrong;
  row.positionA = place.positionA;
  row.positionB = place.positionB;
  row.hasKind = place.kind.has_value();
  row.kind = place.kind.value_or(0);
  if (PlaceRow* first = at(row.entry.type, row.positionA, row.positionB,
                           row.hasKind ? std::optional<int8_t>(row.kind) : std::nullopt)) {
    if (sameValues(first->entry, entry)) return "";
    return "the place of plan line " + std::to_string(first->entry.line) + " is given again with other values";
  }
  if (slots_.size() < 2 * (rows_.size() + 1)) grow();
  size_t mask = slots_.size() - 1;
  size_t at = slot(row.entry.type, row.positionA, row.positionB, row.hasKind ? kindKey(row.kind) : -1000) & mask;
  while (slots_[at] != EMPTY) at = (at + 1) & mask;
  slots_[at] = static_cast<uint32_t>(rows_.size());
  rows_.push_back(row);
  return "";
}

PlaceRow* Places::at(int type, int32_t positionA, int32_t positionB, std::optional<int8_t> kind) {
  if (slots_.empty()) return nullptr;
  bool building = type == scenery::BUILDING_TYPE;
  int key = building && kind ? kindKey(*kind) : -1000;
  size_t mask = slots_.size() - 1;
  for (size_t at = slot(type, positionA, positionB, key) & mask;; at = (at + 1) & mask) {
    uint32_t held = slots_[at];
    if (held == EMPTY) return nullptr;
    PlaceRow& row = rows_[held];
    if (row.entry.type != type || row.positionA != positionA || row.positionB != positionB) continue;
    if (building && (row.hasKind != kind.has_value() || (kind && kindKey(row.kind) != key))) continue;
    return &row;
  }
}

// Positions of an export lie on grids, which a plain product would fold
// onto few slots: every bit is mixed into the low ones that the mask keeps.
size_t Places::slot(int type, int32_t a, int32_t b, int kind) {
  return static_cast<size_t>(mixedPositions(a, b, static_cast<uint64_t>(type) << 8 | static_cast<uint8_t>(kind)));
}

uint64_t mixedPositions(int32_t a, int32_t b, uint64_t with) {
  uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32 | static_cast<uint32_t>(b)) ^ with;
  key = (key ^ (key >> 30)) * 0xBF58476D1CE4E5B9u;
  key = (key ^ (key >> 27)) * 0x94D049BB133111EBu;
  return key ^ (key >> 31);
}

void Places::grow() {
  if (rows_.size() >= EMPTY - 1) throw std::bad_alloc();
  std::vector<uint32_t> larger(std::max<size_t>(64, slots_.size() * 2), EMPTY);
  size_t mask = larger.size() - 1;
  for (uint32_t held : slots_) {
    if (held == EMPTY) continue;
    const PlaceRow& row = rows_[held];
    size_t at = slot(row.entry.type, row.positionA, row.positionB, row.hasKind ? kindKey(row.kind) : -1000) & mask;
    while (larger[at] != EMPTY) at = (at + 1) & mask;
    larger[at] = held;
  }
  slots_ = std::move(larger);
}

}  // namespace plans

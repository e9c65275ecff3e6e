#include "common/selection.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/objects.h"
#include "console/console.h"

namespace common {
namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The type that text names by number or by name, or 0; 6 and 1 are numbers of
// types that cannot be changed and come back as themselves for the message.
int parseType(std::string_view text) {
  int32_t number = 0;
  if (parseWholeNumber(text, number)) return number >= 1 && number <= scenery::TYPE_COUNT ? number : 0;
  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  for (int type = 1; type <= scenery::TYPE_COUNT; ++type) {
    if (scenery::isEditableType(type) && equalIgnoringCase(text, table[static_cast<size_t>(type)].typeName)) {
      return type;
    }
  }
  return 0;
}

// The numbers after "TYPE:": NUMBER or FIRST-LAST.
std::string parseNumbers(std::string_view text, std::string_view given, NumberRange& range) {
  size_t dash = text.find('-');
  std::string_view first = text.substr(0, dash);
  std::string_view last = dash == std::string_view::npos ? first : text.substr(dash + 1);
  std::string quoted = "'" + std::string(given) + "'";
  if (!parseWholeNumber(first, range.first) || !parseWholeNumber(last, range.last)) {
    bool digitsOnly = !first.empty() && !last.empty() &&
                      (first.find_first_not_of("0123456789") == std::string_view::npos) &&
                      (last.find_first_not_of("0123456789") == std::string_view::npos);
    if (digitsOnly) return quoted + ": an object number is too large";
    return quoted + " is not an OBJECT: give TYPE, TYPE:NUMBER or TYPE:FIRST-LAST";
  }
  if (range.first == 0 || range.last == 0) return quoted + ": objects are numbered from 1";
  if (range.first > range.last) return quoted + ": the first number is larger than the last";
  return "";
}

}  // namespace

namespace {

template <typename Number>
bool parseDigits(std::string_view text, Number& value) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool parseWholeNumber(std::string_view text, int32_t& value) { return parseDigits(text, value); }
bool parseWholeNumber(std::string_view text, int64_t& value) { return parseDigits(text, value); }

std::string addObject(Selection& selection, std::string_view given) {
  size_t colon = given.find(':');
  std::string_view typeText = given.substr(0, colon);
  std::string quoted = "'" + std::string(given) + "'";
  int type = parseType(typeText);
  if (type == 0) return quoted + " names no type: give " + common::EDITABLE_TYPES_TEXT + " or a type's name";
  if (!scenery::isEditableType(type)) {
    return quoted + ": type " + std::to_string(type) + " cannot be changed; the types are " +
           common::EDITABLE_TYPES_TEXT;
  }
  if (!selection.kindNames.empty() && type != scenery::BUILDING_TYPE) {
    return quoted + " is not a building, and --kind selects buildings only";
  }
  NumberRange range{1, LAST_NUMBER, true, std::string(given)};
  if (colon != std::string_view::npos) {
    range.every = false;
    std::string wrong = parseNumbers(given.substr(colon + 1), given, range);
    if (!wrong.empty()) return wrong;
  }
  selection.ranges[static_cast<size_t>(type)].push_back(std::move(range));
  return "";
}

const char* parseKind(std::string_view text) {
  int32_t code = 0;
  if (parseWholeNumber(text, code)) {
    return code >= common::FIRST_KIND_CODE && code <= common::LAST_KIND_CODE
               ? common::buildingKindName(static_cast<int8_t>(code))
               : nullptr;
  }
  for (int8_t kind = common::FIRST_KIND_CODE; kind <= common::LAST_KIND_CODE; kind = static_cast<int8_t>(kind + 2)) {
    const char* name = common::buildingKindName(kind);
    if (name != nullptr && equalIgnoringCase(text, name)) return name;
  }
  return nullptr;
}

std::string addKind(Selection& selection, std::string_view text) {
  const char* name = parseKind(text);
  if (name == nullptr) return "'" + std::string(text) + "' is not a building kind";
  if (std::find(selection.kindNames.begin(), selection.kindNames.end(), name) == selection.kindNames.end()) {
    selection.kindNames.push_back(name);
  }
  return "";
}

namespace {

bool keepsKind(const Selection& selection, scenery::ConstRecordBytes record) {
  if (selection.kindNames.empty()) return true;
  auto kind = scenery::buildingKind(record);
  if (!kind) return false;
  const char* name = common::buildingKindName(*kind);
  return std::find(selection.kindNames.begin(), selection.kindNames.end(), name) != selection.kindNames.end();
}

bool inArea(const Area& area, const ShownPoint& p) {
  if (area.low && (p.a < area.low->a || p.a > area.high->a || p.b < area.low->b || p.b > area.high->b)) return false;
  if (area.centre) {
    // At most 1e9 ten-thousandths a side: the squares stay within 64 bits.
    int64_t da = p.a - area.centre->a, db = p.b - area.centre->b;
    if (da * da + db * db > area.radius * area.radius) return false;
  }
  return true;
}

// The largest value an area takes: shown positions lie above 0 up to 65536.
constexpr int64_t AREA_LIMIT = 100000;
constexpr int64_t SHOWN_STEPS = 10000;  // ten-thousandths to the unit

// A number as the listing shows one: digits, with at most four decimals.
bool parseShown(std::string_view text, int64_t& value) {
  size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  if (point != std::string_view::npos && fraction.empty()) return false;
  if (fraction.size() > 4 || fraction.find_first_not_of("0123456789") != std::string_view::npos) return false;
  int64_t units = 0;
  if (!whole.empty() && (!parseWholeNumber(whole, units) || units > AREA_LIMIT)) return false;
  int64_t steps = 0;
  for (size_t i = 0; i < 4; ++i) steps = steps * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  value = units * SHOWN_STEPS + steps;
  return value <= AREA_LIMIT * SHOWN_STEPS;
}

std::vector<std::string_view> splitCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

// Reads count numbers separated by commas; returns what is wrong, or nothing.
std::string parseShownList(std::string_view text, size_t count, const char* option, const char* form,
                           std::vector<int64_t>& values) {
  std::vector<std::string_view> parts = splitCommas(text);
  std::string quoted = "'" + std::string(text) + "'";
  if (parts.size() != count) return std::string(option) + " takes " + form + ", not " + quoted;
  for (std::string_view part : parts) {
    int64_t value = 0;
    if (!parseShown(part, value)) {
      return std::string(option) + " " + quoted + ": '" + std::string(part) +
             "' is not a position: give a number from 0 to " + std::to_string(AREA_LIMIT) +
             " with at most four decimals, as the listing shows positions";
    }
    values.push_back(value);
  }
  return "";
}

}  // namespace

ShownPoint Area::boundsLow() const {
  ShownPoint p = low.value_or(ShownPoint{0, 0});
  if (centre) {
    ShownPoint c{centre->a - radius, centre->b - radius};
    p = low ? ShownPoint{std::max(p.a, c.a), std::max(p.b, c.b)} : c;
  }
  return p;
}

ShownPoint Area::boundsHigh() const {
  ShownPoint p = high.value_or(ShownPoint{0, 0});
  if (centre) {
    ShownPoint c{centre->a + radius, centre->b + radius};
    p = high ? ShownPoint{std::min(p.a, c.a), std::min(p.b, c.b)} : c;
  }
  return p;
}

std::optional<ShownPoint> shownPosition(scenery::ConstRecordBytes record, const scenery::ObjectTypeEntry& entry) {
  auto a = scenery::positionA(record, entry);
  auto b = scenery::positionB(record, entry);
  if (!a || !b) return std::nullopt;
  // From the listing's own text, so that what it shows is what is compared.
  auto steps = [](int32_t word) {
    std::string text = console::formatFourDecimals(common::positionDisplayValue(word));
    int64_t value = 0;
    parseShown(text, value);
    return value;
  };
  return ShownPoint{steps(*a), steps(*b)};
}

bool keepsRecord(const Selection& selection, scenery::ConstRecordBytes record, const scenery::ObjectTypeEntry& entry) {
  if (!keepsKind(selection, record)) return false;
  if (!selection.area) return true;
  std::optional<ShownPoint> p = shownPosition(record, entry);
  return p && inArea(*selection.area, *p);
}

std::string setWithin(Selection& selection, std::string_view corners) {
  std::vector<int64_t> v;
  std::string wrong = parseShownList(corners, 4, "--within", "A1,B1,A2,B2: two opposite corners", v);
  if (!wrong.empty()) return wrong;
  Area& area = selection.area ? *selection.area : selection.area.emplace();
  area.low = ShownPoint{std::min(v[0], v[2]), std::min(v[1], v[3])};
  area.high = ShownPoint{std::max(v[0], v[2]), std::max(v[1], v[3])};
  return "";
}

std::string setNear(Selection& selection, std::string_view centre, std::string_view radius) {
  std::vector<int64_t> v;
  std::string wrong = parseShownList(centre, 2, "--near", "A,B: a point", v);
  if (!wrong.empty()) return wrong;
  int64_t r = 0;
  if (!parseShown(radius, r)) {
    return "--radius '" + std::string(radius) + "' is not a distance: give a number from 0 to " +
           std::to_string(AREA_LIMIT) + " with at most four decimals, in the listing's position units";
  }
  Area& area = selection.area ? *selection.area : selection.area.emplace();
  area.centre = ShownPoint{v[0], v[1]};
  area.radius = r;
  return "";
}

std::string kindNamesText(const Selection& selection) {
  std::string text;
  for (size_t i = 0; i < selection.kindNames.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == selection.kindNames.size() ? " or " : ", ") + std::string(selection.kindNames[i]);
  }
  return text;
}

std::string missingObjectRefusal(const std::vector<NumberRange>& ranges, int64_t count, const char* typeName,
                                 const std::string& path) {
  const NumberRange* missing = nullptr;
  int64_t firstMissing = 0;
  for (const NumberRange& range : ranges) {
    if (range.every || range.last <= count) continue;
    int64_t number = std::max(range.first, count + 1);
    if (missing == nullptr || number < firstMissing) {
      missing = &range;
      firstMissing = number;
    }
  }
  if (missing == nullptr) return "";
  return missing->given + ": there is no object " + std::to_string(firstMissing) + " of type " + typeName +
         " in file " + path + "; it holds " + std::to_string(count);
}

NumberCursor::NumberCursor(const std::vector<NumberRange>& ranges) {
  for (const NumberRange& range : ranges) merged_.push_back({range.first, range.last});
  std::sort(merged_.begin(), merged_.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
  // Overlapping and touching ranges become one, so that a number named twice is met once.
  std::vector<Span> joined;
  for (const Span& span : merged_) {
    if (!joined.empty() && span.first - 1 <= joined.back().last) {  // numbers start at 1: no overflow
      joined.back().last = std::max(joined.back().last, span.last);
    } else {
      joined.push_back(span);
    }
  }
  merged_ = std::move(joined);
}

bool NumberCursor::selects(int64_t number) {
  while (at_ < merged_.size() && merged_[at_].last < number) ++at_;
  return at_ < merged_.size() && merged_[at_].first <= number;
}

}  // namespace common

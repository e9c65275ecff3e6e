#include "plans/fields.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "common/objects.h"
#include "common/selection.h"
#include "common/words.h"
#include "scenery/edit_rules.h"
#include "scenery/layout.h"

namespace plans {
namespace {

struct Limits {
  int64_t low;
  int64_t high;
};
constexpr Limits LIMITS[FIELD_COUNT] = {
    {2, scenery::TYPE_COUNT},     {1, common::LAST_NUMBER}, {0, common::LAST_NUMBER}, {1, 8}, {1, 65535},
    {1, scenery::MAX_RANGE_MILES}};
// What a record's fields can hold, which a plan may give where it changes nothing.
constexpr Limits HELD[FIELD_COUNT] = {
    {2, scenery::TYPE_COUNT},     {1, common::LAST_NUMBER}, {0, common::LAST_NUMBER}, {0, 255}, {0, 65535},
    {1, scenery::MAX_RANGE_MILES}};

// parseWholeNumber, by a loop that is quicker over a few digits.
bool wholeNumber(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  uint64_t number = 0;  // wraps, harmlessly, past eighteen digits
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  // Eighteen digits cannot overflow; more are left to from_chars to judge.
  if (text.size() <= 18) {
    value = static_cast<int64_t>(number);
    return true;
  }
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Whether a whole number is within limits, a type one that can be edited.
bool within(Field field, int64_t value, const Limits* limits) {
  bool ok = value >= limits[field].low && value <= limits[field].high;
  return ok && (field != TYPE || scenery::isEditableType(static_cast<int>(value)));
}

// What is wrong with a field's value outside LIMITS.
std::string numberProblem(Field field, std::string_view text) {
  switch (field) {
    case TYPE:
      return "type must be one of " + std::string(common::EDITABLE_TYPES_TEXT) + ", not " + inQuotes(text);
    case NUMBER:
      return "number must be a whole number from 1, not " + inQuotes(text);
    case OFFSET:
      return "offset must be a whole number, not " + inQuotes(text);
    default:
      return std::string(FIELD_NAMES[field]) + " must be " + std::to_string(LIMITS[field].low) + " to " +
             std::to_string(LIMITS[field].high) + ", not " + inQuotes(text);
  }
}

// The longest line or JSON entry that a plan may hold is half the reader's
// buffer, 64 KiB: a listing's line is a few hundred bytes, so anything this
// long is no plan and is not read on.
std::string sizeText(size_t bytes) {
  return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB" : std::to_string(bytes) + " bytes";
}

}  // namespace

std::string inQuotes(std::string_view text) {
  std::string quoted(1, '\'');
  return quoted.append(common::shownText(text)).append(1, '\'');
}

std::string heldValueProblem(Field field, std::optional<int64_t> value) {
  if (!value || within(field, *value, LIMITS)) return "";
  return numberProblem(field, std::to_string(*value));
}

std::string makeEntry(const Values& values, size_t line, PlanEntry& entry, MilesText& milesText) {
  int64_t numbers[FIELD_COUNT] = {};
  std::string problems[2];  // of the ScaleCode and of the range
  for (int field = 0; field < FIELD_COUNT; ++field) {
    if (!values[field]) {
      if (field <= OFFSET) return std::string("no ") + FIELD_NAMES[field] + " given";
      continue;
    }
    if (field == RANGE_NM) continue;  // a distance, read below
    Field f = static_cast<Field>(field);
    if (!wholeNumber(*values[field], numbers[field]) || !within(f, numbers[field], HELD)) {
      return numberProblem(f, *values[field]);
    }
    if (!within(f, numbers[field], LIMITS)) {
      problems[field - SCALE_CODE] = numberProblem(f, *values[field]);
    }
  }
  entry.line = line;
  entry.type = static_cast<uint8_t>(numbers[TYPE]);
  entry.number = numbers[NUMBER];
  entry.offset = numbers[OFFSET];
  if (values[SCALE_CODE]) entry.scaleCode = static_cast<uint8_t>(numbers[SCALE_CODE]);
  if (values[RANGE]) entry.range = static_cast<uint16_t>(numbers[RANGE]);
  if (!problems[0].empty() || !problems[1].empty()) {
    entry.problems = std::make_shared<const PlanEntry::Problems>(
        PlanEntry::Problems{std::move(problems[0]), std::move(problems[1])});
  }
  if (values[RANGE_NM]) {
    std::string_view miles = *values[RANGE_NM];
    // Beside its range, the listing's own figure for it says the same.
    if (entry.range && (milesText.of(*entry.range) == miles ||
                        common::rangeMilesText(*entry.range) == common::rangeMilesText(std::string(miles)))) {
      return "";
    }
    int64_t whole = 0;
    if (!wholeNumber(miles, whole) || whole < 1 || whole > scenery::MAX_RANGE_MILES) {
      return "range_nm must be 1 to " + std::to_string(scenery::MAX_RANGE_MILES) + ", not " + inQuotes(miles);
    }
    // Converted as the dialogue converts the miles typed.
    uint16_t fromMiles = scenery::rangeValue(static_cast<int16_t>(whole));
    if (entry.range && *entry.range != fromMiles) {
      return "range " + std::string(*values[RANGE]) + " and range_nm " + std::string(miles) +
             " disagree: " + std::string(miles) + " nautical miles give range " + std::to_string(fromMiles);
    }
    entry.range = fromMiles;
  }
  return "";
}

const KnownNames& knownNames() {
  static const KnownNames known = [] {
    KnownNames k;
    for (const char* name : FIELD_NAMES) k.names.push_back(name);
    for (const char* name : common::LISTED_FIELDS) {
      if (std::find(k.names.begin(), k.names.end(), name) == k.names.end()) k.names.push_back(name);
    }
    k.columns = k.names.size();
    k.names.push_back(common::LISTING_FILE_KEY);
    k.names.push_back(common::LISTING_FILE_HEX_KEY);
    k.objects = static_cast<int>(k.names.size());
    k.names.push_back(common::LISTING_OBJECTS_KEY);
    k.byHash.fill(NO_NAME);
    for (size_t i = 0; i < k.names.size(); ++i) {
      int8_t& at = k.byHash[nameHash(k.names[i])];
      at = at == NO_NAME ? static_cast<int8_t>(i) : SHARED_HASH;
    }
    return k;
  }();
  return known;
}

std::string unknownName(const std::string& what, std::string_view name, size_t count) {
  std::string text = "unknown " + what + " " + inQuotes(name);
  std::string_view nearest = common::nearestName(name, {knownNames().names.data(), count}).name;
  if (!nearest.empty()) return text + " (did you mean " + std::string(nearest) + "?)";
  std::string fields;
  for (int field = 0; field < FIELD_COUNT; ++field) {
    fields += std::string(field == 0 ? "" : field + 1 == FIELD_COUNT ? " and " : ", ") + FIELD_NAMES[field];
  }
  return text + " (a plan takes " + fields + ", and ignores the listing's other " + what + "s)";
}

std::string lineLabel(size_t number) { return "plan line " + std::to_string(number); }

std::string misplacedByteOrderMark(size_t line) {
  return lineLabel(line) + ": a byte order mark (EF BB BF), which only the start of a plan may hold";
}

std::string otherFileProblem(const char* what, std::string_view file) {
  return std::string(what) + " is for " + inQuotes(file) + ", another file than the one edited";
}

std::string tooLong(const char* what, size_t line, size_t longest) {
  return lineLabel(line) + ": " + what + " longer than " + sizeText(longest) + ", which no plan holds";
}

}  // namespace plans

#include "commandline/selection.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/objects.h"

namespace commandline {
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
  // The split is at the first dash: "3-7" gives 3 and 7, "5" gives 5 for both ends, and "3-7-9"
  // leaves "7-9" as the last number, which fails to parse. "5-" fails too, as its last number is
  // empty.
  size_t dash = text.find('-');
  std::string_view first = text.substr(0, dash);
  std::string_view last = dash == std::string_view::npos ? first : text.substr(dash + 1);
  std::string quoted = "'" + std::string(given) + "'";
  if (!parseWholeNumber(first, range.first) || !parseWholeNumber(last, range.last)) {
    // Digits alone can fail to parse only by exceeding 64 bits, so this tells a number that is too
    // large from a text of the wrong form.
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
  // from_chars would accept a leading minus sign for these signed types, so only digits get
  // through to it. Leading zeros pass: "007" gives 7. A number too large for the type comes back
  // as an error.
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
    return quoted + ": type " + std::to_string(type) + " cannot be changed; the types are " + common::EDITABLE_TYPES_TEXT;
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
    return code >= common::FIRST_KIND_CODE && code <= common::LAST_KIND_CODE ? common::buildingKindName(static_cast<int8_t>(code))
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
  // This compares addresses, not letters. It works because buildingKindName returns the same
  // pointer for both codes of a name, so kinds 2 and 3 are stored once.
  if (std::find(selection.kindNames.begin(), selection.kindNames.end(), name) == selection.kindNames.end()) {
    selection.kindNames.push_back(name);
  }
  return "";
}

bool keepsKind(const Selection& selection, scenery::ConstRecordBytes record) {
  if (selection.kindNames.empty()) return true;
  auto kind = scenery::buildingKind(record);
  if (!kind) return false;
  const char* name = common::buildingKindName(*kind);
  return std::find(selection.kindNames.begin(), selection.kindNames.end(), name) != selection.kindNames.end();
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
    // count + 1 cannot overflow, since range.last is larger than count here. With count 10, the
    // range 5-12 lacks 11 first and 20-30 lacks 20, so 5-12 is reported.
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

// Sorting by first lets one pass do the merging, as a span can then only join the one before it:
// 1-3, 4-6 and 5-9 become 1-9. Without ranges there are no spans, and nothing is selected.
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

// at_ only moves forward, past spans that end before number, so a whole walk costs one pass over
// them. Asking for a smaller number later could miss a span already passed.
bool NumberCursor::selects(int64_t number) {
  while (at_ < merged_.size() && merged_[at_].last < number) ++at_;
  return at_ < merged_.size() && merged_[at_].first <= number;
}

}  // namespace commandline

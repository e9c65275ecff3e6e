#include "plans/tsv.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/listed_fields.h"
#include "plans/fields.h"

namespace plans {
namespace {

// The fields of a line, split at its tabs: eight bytes at a time, each tab
// found by its bit, which is quicker than a call a field over fields of a few bytes.
void splitTabs(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  const char* text = line.data();
  size_t size = line.size();
  size_t start = 0;
  size_t at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t TABS = 0x0909090909090909u;
    constexpr uint64_t LOWS = 0x7F7F7F7F7F7F7F7Fu;
    for (; at + 8 <= size; at += 8) {
      uint64_t word;
      std::memcpy(&word, text + at, 8);
      uint64_t x = word ^ TABS;
      // The high bit of each byte that was a tab, exactly: no carry crosses a byte.
      uint64_t found = ~(((x & LOWS) + LOWS) | x) & ~LOWS;
      for (; found != 0; found &= found - 1) {
        size_t tab = at + static_cast<size_t>(std::countr_zero(found) / 8);
        fields.emplace_back(text + start, tab - start);
        start = tab + 1;
      }
    }
  }
  for (; at < size; ++at) {
    if (text[at] != '\t') continue;
    fields.emplace_back(text + start, at - start);
    start = at + 1;
  }
  fields.emplace_back(text + start, size - start);
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// Finds the columns that the header names; returns what is wrong with it.
std::string readHeader(const std::vector<std::string_view>& names, std::array<int, FIELD_COUNT>& column,
                       std::array<int, PLACE_FIELD_COUNT>& placeColumn, int& fileColumn) {
  size_t count = knownNames().columns;
  NameSet named = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) return "column " + std::to_string(i + 1) + " of the header has no name";
    // A listing of many files names each row's file.
    if (names[i] == common::LISTING_FILE_KEY) {
      if (fileColumn >= 0) return "the header names " + std::string(names[i]) + " twice";
      fileColumn = static_cast<int>(i);
      continue;
    }
    int number = nameNumber(knownNames(), names[i], count);
    if (number < 0) return unknownName("column", names[i], count);
    if (named & nameBit(number)) return "the header names " + std::string(names[i]) + " twice";
    named |= nameBit(number);
    if (number < FIELD_COUNT) column[static_cast<size_t>(number)] = static_cast<int>(i);
    if (int place = placeFieldOf(number); place >= 0) placeColumn[static_cast<size_t>(place)] = static_cast<int>(i);
  }
  for (int field = TYPE; field <= OFFSET; ++field) {
    if (column[field] < 0) return std::string("the header names no ") + FIELD_NAMES[field] + " column";
  }
  if (column[SCALE_CODE] < 0 && column[RANGE] < 0 && column[RANGE_NM] < 0) {
    return "the header names no scale_code, range or range_nm column";
  }
  return "";
}

}  // namespace

std::string readTsv(PlanStream& stream, Entries& entries, const IsEditedFile& isEdited, Places* places) {
  std::array<int, FIELD_COUNT> column;
  column.fill(-1);
  std::array<int, PLACE_FIELD_COUNT> placeColumn;
  placeColumn.fill(-1);
  int fileColumn = -1;
  size_t columns = 0;
  bool headerRead = false;
  std::vector<std::string_view> fields;
  MilesText milesText;
  for (std::string_view line; stream.peekLine(line); stream.skipLine()) {
    if (blank(line)) continue;
    size_t number = stream.line();
    if (line.starts_with(BYTE_ORDER_MARK)) return misplacedByteOrderMark(number);
    splitTabs(line, fields);
    if (!headerRead) {
      headerRead = true;
      columns = fields.size();
      std::string wrong = readHeader(fields, column, placeColumn, fileColumn);
      if (!wrong.empty()) return lineLabel(number) + ": " + wrong;
      continue;
    }
    if (fields.size() != columns) {
      return lineLabel(number) + ": " + std::to_string(fields.size()) + " fields where the header names " +
             std::to_string(columns);
    }
    Values values;
    for (int field = 0; field < FIELD_COUNT; ++field) {
      if (column[field] >= 0 && !fields[static_cast<size_t>(column[field])].empty()) {
        values[field] = fields[static_cast<size_t>(column[field])];
      }
    }
    if (fileColumn >= 0 && isEdited) {
      std::string file(fields[static_cast<size_t>(fileColumn)]);
      if (!isEdited(file)) return lineLabel(number) + ": " + otherFileProblem("the row", file);
    }
    PlanEntry entry{};
    std::string wrong = makeEntry(values, number, entry, milesText);
    if (!wrong.empty()) return lineLabel(number) + ": " + wrong;
    PlaceValues placeValues;
    for (int field = 0; field < PLACE_FIELD_COUNT; ++field) {
      int at = placeColumn[static_cast<size_t>(field)];
      if (at >= 0 && !fields[static_cast<size_t>(at)].empty()) placeValues[field] = fields[static_cast<size_t>(at)];
    }
    if (places != nullptr) {
      wrong = places->add(entry, placeValues);
      if (!wrong.empty()) return lineLabel(number) + ": " + wrong;
      continue;
    }
    wrong = entries.add(entry, placeOf(entry.type, placeValues));
    if (!wrong.empty()) return wrong;
  }
  return "";
}

}  // namespace plans

// What an object is called and where it lies, as the dialogue shows it and the
// command line lists it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "scenery/layout.h"

namespace common {

// The types offered for editing, in menu order, and the same as text.
constexpr int EDITABLE_TYPES[] = {2, 3, 4, 5, 7, 8, 9};
constexpr char EDITABLE_TYPES_TEXT[] = "2-5, 7-9";

// The building kind codes that have names; each name answers to two codes.
constexpr int8_t FIRST_KIND_CODE = 2;
constexpr int8_t LAST_KIND_CODE = 49;

// "9:3 Building", as every line about one object starts.
std::string objectLabel(int type, int64_t number, const char* typeName);

// A position word as the coordinates line shows it: a fixed-point number with 16
// fraction bits, moved by 16384 and wrapped into the range above 0 up to 65536.
double positionDisplayValue(int32_t position);

// The name for a building kind code, or nullptr for a code outside 2 to 49.
const char* buildingKindName(int8_t code);

// The kind's name, or a text that calls it unknown and shows its code.
std::string buildingKindText(int8_t code);

// The record's two coordinates as the dialogue shows them, positionB first, or
// nothing when the record is too short to hold them.
std::optional<std::string> coordinatesText(scenery::ConstRecordBytes record, const scenery::ObjectTypeEntry& entry);

// A range word in nautical miles, with two decimals ("644.54" for 4660), and
// the same value as a number, for the listings and the comparison.
std::string rangeMilesText(uint16_t range);
// A distance given as text, shown as rangeMilesText shows one; empty when the
// text is no number.
std::string rangeMilesText(const std::string& miles);
double rangeMiles(uint16_t range);

// Why a record of length bytes cannot be changed, without a full stop.
std::string tooShortReason(size_t length);

}  // namespace common

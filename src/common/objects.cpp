#include "common/objects.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "scenery/edit_rules.h"

namespace common {

std::string objectLabel(int type, int64_t number, const char* typeName) {
  return std::to_string(type) + ":" + std::to_string(number) + " " + typeName;
}
namespace {

constexpr std::array<const char*, 24> BuildingKindNames = {
    "Rectangular flat roof",
    "Rectangular peaked roof",
    "L-shaped flat roof",
    "L-shaped peaked roof",
    "Rev. L-shaped flat roof",
    "Rev. L-shaped peaked roof",
    "T-shaped flat roof",
    "T-shaped peaked roof",
    "U-shaped flat roof",
    "U-shaped peaked roof",
    "H-shaped flat roof",
    "H-shaped peaked roof",
    "Multi-sided flat roof",
    "Multi-sided peaked roof",
    "Control tower",
    "Radio tower",
    "Windsock",
    "Simple bridge",
    "Suspension bridge",
    "Coniferous tree",
    "Deciduous tree",
    "Automobile",
    "Fuel Box",
    "Thermal generator",
};
// Two codes for each name: 24 names need the 48 codes from 2 to 49.
static_assert(BuildingKindNames.size() * 2 == LAST_KIND_CODE - FIRST_KIND_CODE + 1);

}  // namespace

double positionDisplayValue(int32_t position) {
  double x = position / 65536.0 + 16384.00005;
  // A position of 0 shows near 16384. Once the sum is no longer above 0, 65536 is added: -20000
  // units show near 61920.
  double v = x > 0 ? x : position / 65536.0 + 81920.00005;
  return v + 0.00005;
}

const char* buildingKindName(int8_t code) {
  // An even code joins the odd one above it: 2 and 3 both give index 0, 48 and 49 give 23. Codes 0
  // and 1 give -1, which is refused.
  int kind = code % 2 == 0 ? code + 1 : code;
  int index = (kind - 1) / 2 - 1;
  if (index < 0 || index >= static_cast<int>(BuildingKindNames.size())) return nullptr;
  return BuildingKindNames[static_cast<size_t>(index)];
}

std::string buildingKindText(int8_t code) {
  if (const char* name = buildingKindName(code)) return name;
  return "unknown (kind code " + std::to_string(code) + ")";
}

std::optional<std::string> coordinatesText(scenery::ConstRecordBytes record, const scenery::ObjectTypeEntry& entry) {
  auto a = scenery::positionA(record, entry);
  auto b = scenery::positionB(record, entry);
  if (!a || !b) return std::nullopt;
  return console::formatFourDecimals(positionDisplayValue(*b)) + ": " +
         console::formatFourDecimals(positionDisplayValue(*a));
}

std::string rangeMilesText(uint16_t range) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", range / scenery::RANGE_STEPS_PER_MILE);
  return text;
}

std::string rangeMilesText(const std::string& miles) {
  char* end = nullptr;
  double value = std::strtod(miles.c_str(), &end);
  // strtod stops at the first character it cannot use, so "12x" ends early and is refused.
  if (miles.empty() || end != miles.c_str() + miles.size()) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// The number that the text shows, so that a program reading either gets the same.
double rangeMiles(uint16_t range) { return std::strtod(rangeMilesText(range).c_str(), nullptr); }

std::string tooShortReason(size_t length) {
  return "its record has only " + std::to_string(length) + " bytes, too few for its fields";
}

}  // namespace common

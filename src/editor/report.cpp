#include "editor/report.h"

#include <array>
#include <cctype>
#include <cerrno>

#include "scenery/edit_rules.h"

namespace editor {
namespace {

using console::printFormat;
using console::printLine;

constexpr std::array<const char*, 24> BuildingKindNames = {
    "Rectangular flat roof",   "Rectangular peaked roof", "L-shaped flat roof",      "L-shaped peaked roof",
    "Rev. L-shaped flat roof", "Rev. L-shaped peaked roof", "T-shaped flat roof",    "T-shaped peaked roof",
    "U-shaped flat roof",      "U-shaped peaked roof",    "H-shaped flat roof",      "H-shaped peaked roof",
    "Multi-sided flat roof",   "Multi-sided peaked roof", "Control tower",           "Radio tower",
    "Windsock",                "Simple bridge",           "Suspension bridge",       "Coniferous tree",
    "Deciduous tree",          "Automobile",              "Fuel Box",                "Thermal generator",
};
static_assert(BuildingKindNames.size() == 24);

// Shows whatever of the coordinates and the building kind the record holds.
void showRecord(Session& s, const FoundRecord& r) {
  const scenery::ObjectTypeEntry& entry = s.table[r.type];
  if (auto coordinates = coordinatesText(r.bytes, entry)) {
    printFormat(s.con, "Coordinates for %s type, object %d, are %s\n", entry.typeName, r.number, coordinates->c_str());
  }
  if (r.type != scenery::BUILDING_TYPE) return;
  if (auto kind = scenery::buildingKind(r.bytes)) {
    printFormat(s.con, "Building type: %s\n", buildingKindText(*kind).c_str());
  }
}

// Asks for the factor, then the range. Leaves the record alone when input ends
// before both are known, so that a new ScaleCode never goes without its range.
void enlarge(Session& s, const FoundRecord& r) {
  int16_t factor = 0;
  uint8_t code = 0;
  while (code == 0) {
    printLine(s.con, "Enlargement factor? (1, 4, 16, 64, or 256)");
    if (!console::readNumber(s.con, factor)) return;
    code = scenery::enlargeScaleCode(factor);
  }
  uint16_t range = 0;
  while (range == 0) {
    printLine(s.con, "What range do you want (nm)?");
    int16_t nauticalMiles = 0;
    if (!console::readNumber(s.con, nauticalMiles)) return;
    range = scenery::rangeValue(nauticalMiles);
  }
  scenery::applySizeEdit(r.bytes, s.table[r.type], {code, range});
  s.objectChanged = true;
  printFormat(s.con, "Object type %d, number %d successfully enlarged\n", r.type, r.number);
}

void reduce(Session& s, const FoundRecord& r) {
  int16_t factor = 0;
  uint8_t code = 0;
  while (code == 0) {
    printLine(s.con, "Reduction factor? (1, 4, 16, or 64)");
    if (!console::readNumber(s.con, factor)) return;
    code = scenery::reduceScaleCode(factor);
  }
  scenery::applySizeEdit(r.bytes, s.table[r.type], {code, std::nullopt});
  s.objectChanged = true;
  printFormat(s.con, "Object type %d, number %d successfully reduced\n", r.type, r.number);
}

void editSize(Session& s, const FoundRecord& r) {
  printLine(s.con, "[E]nlarge, [R]educe, or [Q]uit?");
  console::LineBuffer line;
  if (!console::readLine(s.con, line)) return;
  int choice = std::tolower(static_cast<unsigned char>(line[0]));
  if (choice == 'e') {
    enlarge(s, r);
  } else if (choice == 'r') {
    reduce(s, r);
  }
}

void refuseLibraryObject(Session& s) {
  console::emphasisOn(s.con);
  printLine(s.con, "\nThis is a KERVO library object, or a regular object modified in KERVO.");
  printLine(s.con, "It cannot be changed.");
  console::emphasisOff(s.con);
  printLine(s.con, "Hit any key to continue.");
  console::waitForKey(s.con);
}

// Writes the whole record back where it was read, through to the file.
void writeBack(Session& s, const FoundRecord& r) {
  errno = 0;
  if (fseeko(s.work.get(), r.position, SEEK_SET) != 0) endWithIoError(s.con, "Write error:", {false, errno});
  scenery::IoStatus status = scenery::writeFully(s.work.get(), r.bytes.data(), r.bytes.size());
  if (!status.ok) endWithIoError(s.con, "Write error:", status);
}

}  // namespace

double positionDisplayValue(int32_t position) {
  double x = position / 65536.0 + 16384.00005;
  double v = x > 0 ? x : position / 65536.0 + 81920.00005;
  return v + 0.00005;
}

const char* buildingKindName(int8_t code) {
  int kind = code % 2 == 0 ? code + 1 : code;
  int index = (kind - 1) / 2 - 1;
  if (index < 0 || index >= static_cast<int>(BuildingKindNames.size())) return nullptr;
  return BuildingKindNames[static_cast<size_t>(index)];
}

std::optional<std::string> coordinatesText(scenery::ConstRecordBytes record, const scenery::ObjectTypeEntry& entry) {
  auto a = scenery::positionA(record, entry);
  auto b = scenery::positionB(record, entry);
  if (!a || !b) return std::nullopt;
  return console::formatFourDecimals(positionDisplayValue(*b)) + ": " +
         console::formatFourDecimals(positionDisplayValue(*a));
}

std::string buildingKindText(int8_t code) {
  if (const char* name = buildingKindName(code)) return name;
  return "unknown (kind code " + std::to_string(code) + ")";
}

void handleFoundRecord(Session& s, const FoundRecord& r) {
  showRecord(s, r);
  scenery::EditRefusal refusal = scenery::editRefusal(r.bytes, s.table[r.type]);
  if (refusal == scenery::EditRefusal::tooShort) {
    printFormat(s.con, "Object %d of type %s cannot be changed: its record has only %zu bytes, too few for its fields.\n",
                r.number, s.table[r.type].typeName, r.bytes.size());
    printLine(s.con, "Hit any key");
    console::waitForKey(s.con);
    return;
  }
  char answer = 'n';
  if (refusal == scenery::EditRefusal::libraryObject) {
    refuseLibraryObject(s);
  } else {
    answer = console::askYesNo(s.con, "Is this the object you want to change? (y/n)");
  }
  if (answer == 'y') editSize(s, r);
  printLine(s.con, "Hit any key");
  console::waitForKey(s.con);
  writeBack(s, r);
}

}  // namespace editor

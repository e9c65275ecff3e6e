#include "editor/report.h"

#include <cctype>
#include <cerrno>

#include "common/objects.h"
#include "scenery/edit_rules.h"

namespace editor {
namespace {

using common::endWithIoError;
using console::printFormat;
using console::printLine;

// Shows whatever of the coordinates and the building kind the record holds.
void showRecord(Session& s, const FoundRecord& r) {
  const scenery::ObjectTypeEntry& entry = s.table[r.type];
  if (auto coordinates = common::coordinatesText(r.bytes, entry)) {
    printFormat(s.con, "Coordinates for %s type, object %d, are %s\n", entry.typeName, r.number, coordinates->c_str());
  }
  if (r.type != scenery::BUILDING_TYPE) return;
  if (auto kind = scenery::buildingKind(r.bytes)) {
    printFormat(s.con, "Building type: %s\n", common::buildingKindText(*kind).c_str());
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
  // Only distances whose range fits the field are taken; anything else, read
  // at full width so that no digits wrap into a distance not asked for, asks again.
  uint16_t range = 0;
  while (range == 0) {
    printLine(s.con, "What range do you want (nm)?");
    int64_t nauticalMiles = 0;
    if (!console::readWideNumber(s.con, nauticalMiles)) return;
    if (nauticalMiles >= 1 && nauticalMiles <= scenery::MAX_RANGE_MILES) {
      range = scenery::rangeValue(static_cast<int16_t>(nauticalMiles));
    }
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

void handleFoundRecord(Session& s, const FoundRecord& r) {
  showRecord(s, r);
  scenery::EditRefusal refusal = scenery::editRefusal(r.bytes, s.table[r.type]);
  if (refusal == scenery::EditRefusal::tooShort) {
    printFormat(s.con, "Object %d of type %s cannot be changed: %s.\n", r.number, s.table[r.type].typeName,
                common::tooShortReason(r.bytes.size()).c_str());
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

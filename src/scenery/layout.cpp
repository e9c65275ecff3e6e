/*
 * Knows where the edited parts of a scenery file lie: the directory of section offsets and the
 * fields inside a record. buildObjectTypeTable gives the fixed offsets for each type, and
 * readSectionDirectory must then fill in the section offsets, which start at 0. The field readers
 * take a record's bytes, some with its table entry too, and check the bounds before they touch a
 * byte.
 */
#include "scenery/layout.h"

#include <algorithm>
#include <cerrno>

namespace scenery {
namespace {

// After the name come the section offset, the ScaleCode offset and the position offset.
constexpr ObjectTypeTable FIXED_TYPES = {{
    {"", 0, 0, 0},
    {"Navaid", 0, 255, 12},
    {"Polygon", 0, 10, 11},
    {"River", 0, 10, 11},
    {"Road", 0, 10, 11},
    {"Line", 0, 10, 11},
    {"Runway", 0, 29, 24},
    {"Mountain", 0, 16, 17},
    {"Gate", 0, 16, 17},
    {"Building", 0, 18, 19},
}};
static_assert(FIXED_TYPES.size() == TYPE_COUNT + 1);

constexpr uint8_t LIBRARY_TAG[LIBRARY_TAG_SIZE] = {0x0B, 0x05, 0x00};

bool fits(ConstRecordBytes record, size_t offset, size_t width) {
  // Subtracting after the first test avoids the overflow that offset + width could run into.
  return offset <= record.size() && width <= record.size() - offset;
}

std::optional<int32_t> readInt32(ConstRecordBytes record, size_t offset) {
  if (!fits(record, offset, 4)) return std::nullopt;
  // The casts come first because a byte of 0x80 or more shifted by 24 does not fit a signed int.
  uint32_t value = static_cast<uint32_t>(record[offset]) | static_cast<uint32_t>(record[offset + 1]) << 8 |
                   static_cast<uint32_t>(record[offset + 2]) << 16 | static_cast<uint32_t>(record[offset + 3]) << 24;
  return static_cast<int32_t>(value);
}

}  // namespace

ObjectTypeTable buildObjectTypeTable() { return FIXED_TYPES; }

bool isEditableType(int type) { return type >= 2 && type <= 9 && type != 6; }

IoStatus readSectionDirectory(std::FILE* stream, ObjectTypeTable& table) {
  errno = 0;
  // A failed seek would read the header as the directory.
  if (std::fseek(stream, DIRECTORY_OFFSET, SEEK_SET) != 0) return {false, errno};
  for (int type = 1; type <= TYPE_COUNT; ++type) {
    uint8_t value[2];
    IoStatus status = readFully(stream, value, sizeof value);
    if (!status.ok) return status;
    // Its two bytes still had to be read, or type 2 would get type 1's offset.
    if (type == 1) continue;  // Navaids are never offered
    table[type].sectionOffset = readUint16(value, 0);
  }
  return {true, 0};
}

uint16_t readUint16(ConstRecordBytes bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

size_t requiredRecordLength(const ObjectTypeEntry& entry) {
  size_t positions = static_cast<size_t>(entry.positionOffset) + POSITION_B_DISTANCE + 4;
  size_t scaleCode = static_cast<size_t>(entry.scaleCodeOffset) + 1;
  // A Polygon needs 26 bytes, for the library tag; a Building needs 31, as its position fields end
  // at 19 + 8 + 4.
  return std::max({LIBRARY_TAG_OFFSET + LIBRARY_TAG_SIZE, positions, RANGE_OFFSET + 2, scaleCode});
}

std::optional<int32_t> positionA(ConstRecordBytes record, const ObjectTypeEntry& entry) {
  return readInt32(record, static_cast<size_t>(entry.positionOffset));
}

std::optional<int32_t> positionB(ConstRecordBytes record, const ObjectTypeEntry& entry) {
  return readInt32(record, static_cast<size_t>(entry.positionOffset) + POSITION_B_DISTANCE);
}

std::optional<int8_t> buildingKind(ConstRecordBytes record) {
  if (!fits(record, BUILDING_KIND_OFFSET, 1)) return std::nullopt;
  return static_cast<int8_t>(record[BUILDING_KIND_OFFSET]);
}

std::optional<uint8_t> scaleCode(ConstRecordBytes record, const ObjectTypeEntry& entry) {
  size_t offset = static_cast<size_t>(entry.scaleCodeOffset);
  if (!fits(record, offset, 1)) return std::nullopt;
  return record[offset];
}

std::optional<uint16_t> range(ConstRecordBytes record) {
  if (!fits(record, RANGE_OFFSET, 2)) return std::nullopt;
  return readUint16(record, RANGE_OFFSET);
}

bool isLibraryObject(ConstRecordBytes record) {
  // A record under 26 bytes counts as no library object, so editRefusal tests the length first.
  if (!fits(record, LIBRARY_TAG_OFFSET, LIBRARY_TAG_SIZE)) return false;
  return std::equal(LIBRARY_TAG, LIBRARY_TAG + LIBRARY_TAG_SIZE, record.begin() + LIBRARY_TAG_OFFSET);
}

}  // namespace scenery

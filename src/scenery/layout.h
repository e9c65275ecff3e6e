// The parts of a scenery file that the editor reads and rewrites: the section
// directory, the record framing, and a few fields inside a record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

#include "scenery/file_io.h"

namespace scenery {

constexpr uint8_t RECORD_MARKER = 0x3E;  // ">"
constexpr long DIRECTORY_OFFSET = 8;
constexpr int TYPE_COUNT = 9;
constexpr int BUILDING_TYPE = 9;
constexpr int TYPE_NAME_SIZE = 20;

// Record offsets that are the same for every type.
constexpr size_t LENGTH_OFFSET = 1;
constexpr size_t RANGE_OFFSET = 7;
constexpr size_t BUILDING_KIND_OFFSET = 15;
constexpr size_t LIBRARY_TAG_OFFSET = 23;
constexpr size_t LIBRARY_TAG_SIZE = 3;
constexpr size_t RECORD_HEADER_SIZE = 3;   // marker and length
constexpr size_t POSITION_B_DISTANCE = 8;  // positionB lies this far after positionA

// ScaleCode: a power-of-four size step, NORMAL_SCALE being the object's own size.
constexpr uint8_t NORMAL_SCALE = 4;

struct ObjectTypeEntry {
  char typeName[TYPE_NAME_SIZE];
  uint16_t sectionOffset;  // set from the copy's directory when it is opened
  int16_t scaleCodeOffset;
  int16_t positionOffset;
};

// Indexed directly by type number 1 to 9; entry 0 is unused.
using ObjectTypeTable = std::array<ObjectTypeEntry, TYPE_COUNT + 1>;

ObjectTypeTable buildObjectTypeTable();

// Whether a type is offered for editing.
bool isEditableType(int type);

// Reads the nine directory values at DIRECTORY_OFFSET into the entries of types 2
// to 9 (type 1's value is read and dropped). Stops at the first short read.
IoStatus readSectionDirectory(std::FILE* stream, ObjectTypeTable& table);

using RecordBytes = std::span<uint8_t>;
using ConstRecordBytes = std::span<const uint8_t>;

uint16_t readUint16(ConstRecordBytes bytes, size_t offset);

// The shortest record that holds every field the report reads and the edit
// writes for this type.
size_t requiredRecordLength(const ObjectTypeEntry& entry);

// Field access on a record held whole in memory. A field that does not lie
// wholly inside the record reads as nothing and is not written.
std::optional<int32_t> positionA(ConstRecordBytes record, const ObjectTypeEntry& entry);
std::optional<int32_t> positionB(ConstRecordBytes record, const ObjectTypeEntry& entry);
std::optional<int8_t> buildingKind(ConstRecordBytes record);
std::optional<uint8_t> scaleCode(ConstRecordBytes record, const ObjectTypeEntry& entry);
std::optional<uint16_t> range(ConstRecordBytes record);

// True exactly when record bytes 23 to 25 are 0x0B 0x05 0x00.
bool isLibraryObject(ConstRecordBytes record);

}  // namespace scenery

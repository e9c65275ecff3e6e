#include "scenery_image.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "scenery/layout.h"

namespace sceneryimage {
namespace {

constexpr size_t HEADER_SIZE = 8;
// The 8 header bytes and nine two-byte directory entries fill offsets 0 to 25.
constexpr size_t FIRST_FREE_OFFSET = 26;

void put16(Bytes& bytes, size_t offset, uint16_t value) {
  // A field that would cross the end is dropped whole, never cut: four bytes at offset 28 of a
  // 30-byte record write nothing.
  if (offset + 2 > bytes.size()) return;
  bytes[offset] = static_cast<uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(Bytes& bytes, size_t offset, int32_t value) {
  if (offset + 4 > bytes.size()) return;
  // Shifting the unsigned form keeps negative values exact: -65536 becomes 0xFFFF0000, stored as
  // 00 00 FF FF.
  auto word = static_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(word >> (8 * i));
}

void put8(Bytes& bytes, size_t offset, uint8_t value) {
  if (offset < bytes.size()) bytes[offset] = value;
}

}  // namespace

Bytes makeRecord(int type, const RecordFields& fields) {
  const scenery::ObjectTypeEntry entry = scenery::buildObjectTypeTable()[static_cast<size_t>(type)];
  Bytes record(fields.length);
  // The pattern goes in first because the fields overwrite it; it wraps at a byte, so index 192
  // holds 0.
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(0x40 + i);
  put8(record, 0, scenery::RECORD_MARKER);
  put16(record, scenery::LENGTH_OFFSET, fields.length);
  put16(record, scenery::RANGE_OFFSET, INITIAL_RANGE);
  if (type == scenery::BUILDING_TYPE)
    put8(record, scenery::BUILDING_KIND_OFFSET, static_cast<uint8_t>(fields.buildingKind));
  put8(record, static_cast<size_t>(entry.scaleCodeOffset), INITIAL_SCALE_CODE);
  put32(record, static_cast<size_t>(entry.positionOffset), fields.positionA);
  put32(record, static_cast<size_t>(entry.positionOffset) + scenery::POSITION_B_DISTANCE, fields.positionB);
  if (fields.libraryTag) {
    put8(record, scenery::LIBRARY_TAG_OFFSET, 0x0B);
    put8(record, scenery::LIBRARY_TAG_OFFSET + 1, 0x05);
    put8(record, scenery::LIBRARY_TAG_OFFSET + 2, 0x00);
  }
  return record;
}

Bytes makeScenery(const std::map<int, std::vector<Bytes>>& sections) {
  // Header, directory, then the byte that empty sections point at.
  Bytes image(FIRST_FREE_OFFSET + 1, 0);
  const char header[HEADER_SIZE] = {'S', 'C', '1', 'T', 'E', 'S', 'T', 0};
  std::copy(header, header + HEADER_SIZE, image.begin());
  for (int type = 1; type <= scenery::TYPE_COUNT; ++type) {
    // Offset 26 holds the shared zero byte, so a type that is absent or has an empty list still
    // gets a valid entry.
    size_t offset = FIRST_FREE_OFFSET;
    auto found = sections.find(type);
    if (found != sections.end() && !found->second.empty()) {
      offset = image.size();
      for (const Bytes& record : found->second) image.insert(image.end(), record.begin(), record.end());
      image.push_back(0);
    }
    // Only a section's start must fit in 16 bits. A last section may run for megabytes, but a
    // filled section after it would throw.
    if (offset > 0xFFFF) throw std::length_error("section beyond the directory's reach");
    put16(image, HEADER_SIZE + 2 * static_cast<size_t>(type - 1), static_cast<uint16_t>(offset));
  }
  return image;
}

// The type counts from 1, so type 9 is read at bytes 24 and 25. Neither the type nor the image
// size is checked here.
uint16_t sectionOffset(const Bytes& image, int type) {
  size_t at = HEADER_SIZE + 2 * static_cast<size_t>(type - 1);
  return static_cast<uint16_t>(image[at] | image[at + 1] << 8);
}

namespace {

std::map<int, std::vector<Bytes>> exampleSections() {
  std::map<int, std::vector<Bytes>> sections;
  for (int i = 0; i < 3; ++i) {
    sections[2].push_back(makeRecord(2, {.length = 32, .positionA = 65536 * (i + 1), .positionB = -65536 * (i + 1)}));
  }
  sections[4].push_back(makeRecord(4, {.length = 30, .positionA = 2048, .positionB = 6144}));
  sections[7].push_back(makeRecord(7, {.length = 36, .positionA = 983040, .positionB = -983040}));
  sections[8].push_back(makeRecord(8, {.length = 34, .positionA = 131072, .positionB = 196608, .libraryTag = true}));
  const int8_t kinds[] = {2, 31, 40, 44, 48};
  for (int i = 0; i < 5; ++i) {
    sections[9].push_back(makeRecord(9, {.length = static_cast<uint16_t>(36 + i),
                                         .positionA = 32768 * (i + 1),
                                         .positionB = -16384 * (i + 1),
                                         .buildingKind = kinds[i],
                                         .libraryTag = i == 3}));
  }
  return sections;
}

}  // namespace

Bytes makeExampleScenery() { return makeScenery(exampleSections()); }

Bytes makeExampleNextExport() {
  std::map<int, std::vector<Bytes>> sections = exampleSections();
  std::vector<Bytes>& polygons = sections[2];
  polygons.erase(polygons.begin());
  for (int i = 5; i >= 4; --i) {
    polygons.insert(polygons.begin(), makeRecord(2, {.length = 32, .positionA = 65536 * i, .positionB = -65536 * i}));
  }
  sections[4] = {makeRecord(4, {.length = 30, .positionA = 4096, .positionB = 6144})};
  std::vector<Bytes>& buildings = sections[9];
  buildings.erase(buildings.begin() + 1);
  for (int i = 8; i >= 7; --i) {
    buildings.insert(
        buildings.begin(),
        makeRecord(9, {.length = 36, .positionA = 32768 * i, .positionB = -16384 * i, .buildingKind = 42}));
  }
  return makeScenery(sections);
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends here, since writing to a stream that did not open leaves it failed.
  if (!file) throw std::runtime_error("cannot write " + path);
}

Bytes readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  // Stream buffer iterators take raw bytes without skipping whitespace; an empty file gives an
  // empty vector.
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace sceneryimage

// Synthetic scenery files for the tests, the example and the benchmark.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sceneryimage {

using Bytes = std::vector<uint8_t>;

// What a made record holds before any edit.
constexpr uint16_t INITIAL_RANGE = 0x1234;
constexpr uint8_t INITIAL_SCALE_CODE = 4;

struct RecordFields {
  uint16_t length = 40;
  int32_t positionA = 0;
  int32_t positionB = 0;
  int8_t buildingKind = 2;  // Buildings only
  bool libraryTag = false;
};

// One record of the given type: marker, length, the fields at the type's places,
// and a pattern in every other byte so that stray writes show. A length too short
// for a field leaves that field out.
Bytes makeRecord(int type, const RecordFields& fields);

// Header, section directory and the sections given, laid out one after another,
// each followed by a zero byte. Types without records point at a zero byte.
Bytes makeScenery(const std::map<int, std::vector<Bytes>>& sections);

// The file offset of each type's section in an image made by makeScenery.
uint16_t sectionOffset(const Bytes& image, int type);

// The example file the README opens.
Bytes makeExampleScenery();
// The example as a new export from the design program writes it: two
// polygons and two buildings added before the others, polygon 1 and the
// control tower (building 2) removed, and the road moved.
Bytes makeExampleNextExport();

void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);

}  // namespace sceneryimage

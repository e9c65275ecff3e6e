// Writes a scenery file of about the given size whose Building section holds all
// of it: as many records as the number question can reach (32767), each as long
// as the size asks, or as many 32-byte records as fit when the size is small.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "scenery/layout.h"
#include "scenery_image.h"

namespace {

constexpr size_t MAX_RECORDS = 32767;
constexpr size_t MIN_RECORD_LENGTH = 32;
constexpr size_t MAX_RECORD_LENGTH = 0xFFFF;
constexpr size_t FRAME_SIZE = 28;  // header, directory, end bytes

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_bench_scenery SIZE_IN_BYTES PATH\n");
    return 2;
  }
  size_t size = std::strtoull(argv[1], nullptr, 10);
  size_t body = size > FRAME_SIZE + MIN_RECORD_LENGTH ? size - FRAME_SIZE : MIN_RECORD_LENGTH;
  size_t count = std::min(MAX_RECORDS, body / MIN_RECORD_LENGTH);
  size_t length = std::min(MAX_RECORD_LENGTH, body / count);

  std::vector<sceneryimage::Bytes> records;
  records.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    auto step = static_cast<int32_t>(i % 1024) * 64;
    records.push_back(
        sceneryimage::makeRecord(scenery::BUILDING_TYPE, {.length = static_cast<uint16_t>(length),
                                                          .positionA = 65536 + step,
                                                          .positionB = -65536 - step,
                                                          .buildingKind = static_cast<int8_t>(2 + i % 48)}));
  }
  try {
    sceneryimage::writeFile(argv[2], sceneryimage::makeScenery({{scenery::BUILDING_TYPE, std::move(records)}}));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_bench_scenery: %s\n", e.what());
    return 1;
  }
  std::printf("%zu\n", count);  // the last object's number, for the session script
  return 0;
}

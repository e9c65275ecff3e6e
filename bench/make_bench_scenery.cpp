// Writes a scenery file of about the given size whose Building section holds all
// of it: as many records as the number question can reach (32767), each as long
// as the size asks, or as many 32-byte records as fit when the size is small.
// At the longest record (65535 bytes) the file is just under 2 GiB; the section
// starts near the front, and its records run on far past the directory's reach.
// Records are written one at a time, so that memory stays small at any size.
// A third argument asks for that many records instead, each of the shortest
// length (or longer, when the size allows), as many as the command line reaches.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "scenery/layout.h"
#include "scenery_image.h"

namespace {

constexpr size_t MAX_RECORDS = 32767;
constexpr size_t MIN_RECORD_LENGTH = 32;
constexpr size_t MAX_RECORD_LENGTH = 0xFFFF;
constexpr size_t FRAME_SIZE = 28;  // header, directory, end bytes

// Each record at a place of its own, on a grid 1024 wide, so that a plan by
// place finds every one once.
sceneryimage::Bytes building(size_t number, size_t length) {
  auto across = static_cast<int32_t>(number % 1024) * 64;
  auto up = static_cast<int32_t>(number / 1024) * 64;
  return sceneryimage::makeRecord(scenery::BUILDING_TYPE, {.length = static_cast<uint16_t>(length),
                                                           .positionA = 65536 + across,
                                                           .positionB = -65536 - across - up,
                                                           .buildingKind = static_cast<int8_t>(2 + number % 48)});
}

bool writeBytes(std::FILE* file, const sceneryimage::Bytes& bytes, size_t count) {
  return std::fwrite(bytes.data(), 1, count, file) == count;
}

// The frame comes from the image of a one-record file, less its closing byte;
// the other records follow it, then that byte.
bool writeScenery(std::FILE* file, size_t count, size_t length) {
  sceneryimage::Bytes front = sceneryimage::makeScenery({{scenery::BUILDING_TYPE, {building(0, length)}}});
  if (!writeBytes(file, front, front.size() - 1)) return false;
  for (size_t i = 1; i < count; ++i) {
    if (!writeBytes(file, building(i, length), length)) return false;
  }
  return std::fputc(0, file) != EOF;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: make_bench_scenery SIZE_IN_BYTES PATH [RECORDS]\n");
    return 2;
  }
  size_t size = std::strtoull(argv[1], nullptr, 10);
  size_t body = size > FRAME_SIZE + MIN_RECORD_LENGTH ? size - FRAME_SIZE : MIN_RECORD_LENGTH;
  size_t count = argc == 4 ? std::max<size_t>(1, std::strtoull(argv[3], nullptr, 10))
                           : std::min(MAX_RECORDS, body / MIN_RECORD_LENGTH);
  size_t length = std::clamp(body / count, MIN_RECORD_LENGTH, MAX_RECORD_LENGTH);

  std::FILE* file = std::fopen(argv[2], "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "make_bench_scenery: %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  bool written = false;
  try {
    written = writeScenery(file, count, length);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_bench_scenery: %s\n", e.what());
    std::fclose(file);
    return 1;
  }
  int error = errno;
  if (std::fclose(file) != 0 && written) {
    error = errno;
    written = false;
  }
  if (!written) {
    std::fprintf(stderr, "make_bench_scenery: %s: %s\n", argv[2], std::strerror(error));
    return 1;
  }
  std::printf("%zu\n", count);  // the last object's number, for the session script
  return 0;
}

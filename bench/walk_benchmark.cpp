// The walk to the N-th building and the coordinates line, in process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/objects.h"
#include "common/walk.h"
#include "console/console.h"
#include "scenery/layout.h"
#include "scenery_image.h"

namespace {

constexpr int RECORD_COUNT = 32767;
constexpr uint16_t SHORT_LENGTH = 64;
// Long enough that the walk reads their headers alone.
constexpr int LONG_COUNT = 2048;
constexpr uint16_t LONG_LENGTH = 50000;

// A file holding a Building section of count records of the given length.
std::FILE* makeFile(int count, uint16_t length) {
  std::vector<sceneryimage::Bytes> records;
  for (int i = 0; i < count; ++i) {
    records.push_back(sceneryimage::makeRecord(scenery::BUILDING_TYPE, {.length = length}));
  }
  sceneryimage::Bytes image = sceneryimage::makeScenery({{scenery::BUILDING_TYPE, records}});
  std::FILE* f = std::tmpfile();
  if (f == nullptr || std::fwrite(image.data(), 1, image.size(), f) != image.size() || std::fflush(f) != 0) {
    std::perror("benchmark file");
    std::exit(1);
  }
  return f;
}

// Walks as the dialogue does: every record up to and including the one after
// the wanted one checked to be whole, and the wanted one read.
void walkTo(benchmark::State& state, std::FILE* file) {
  console::Console con{stdin, stdout, stderr, false, false};
  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  if (!scenery::readSectionDirectory(file, table).ok) state.SkipWithError("directory");
  const auto wanted = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    common::SectionWalk walk(con, file, table[scenery::BUILDING_TYPE].sectionOffset);
    while (walk.next()) {
      walk.requireWhole();
      if (walk.number() == wanted) benchmark::DoNotOptimize(walk.readRecord().data());
      if (walk.number() > wanted) break;
      walk.step();
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WalkToRecord(benchmark::State& state) {
  static std::FILE* file = makeFile(RECORD_COUNT, SHORT_LENGTH);
  walkTo(state, file);
}
BENCHMARK(BM_WalkToRecord)->RangeMultiplier(8)->Range(1, RECORD_COUNT)->Complexity(benchmark::oN);

// The cost per record should not grow with the records' length.
void BM_WalkToLongRecord(benchmark::State& state) {
  static std::FILE* file = makeFile(LONG_COUNT, LONG_LENGTH);
  walkTo(state, file);
}
BENCHMARK(BM_WalkToLongRecord)->RangeMultiplier(8)->Range(1, LONG_COUNT - 1)->Complexity(benchmark::oN);

void BM_CoordinatesText(benchmark::State& state) {
  const scenery::ObjectTypeEntry entry = scenery::buildObjectTypeTable()[scenery::BUILDING_TYPE];
  sceneryimage::Bytes record =
      sceneryimage::makeRecord(scenery::BUILDING_TYPE, {.length = 40, .positionA = 2048, .positionB = -983040});
  for (auto _ : state) benchmark::DoNotOptimize(common::coordinatesText(record, entry));
}
BENCHMARK(BM_CoordinatesText);

}  // namespace

BENCHMARK_MAIN();

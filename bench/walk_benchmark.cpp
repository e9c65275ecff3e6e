// The walk to the N-th building and the coordinates line, in process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "editor/report.h"
#include "editor/walk.h"
#include "scenery/layout.h"
#include "scenery_image.h"

namespace {

constexpr int RECORD_COUNT = 32767;
constexpr uint16_t RECORD_LENGTH = 64;

// One file for every run: a Building section of RECORD_COUNT records.
std::FILE* benchFile() {
  static std::FILE* file = [] {
    std::vector<sceneryimage::Bytes> records;
    for (int i = 0; i < RECORD_COUNT; ++i) {
      records.push_back(sceneryimage::makeRecord(scenery::BUILDING_TYPE, {.length = RECORD_LENGTH}));
    }
    sceneryimage::Bytes image = sceneryimage::makeScenery({{scenery::BUILDING_TYPE, records}});
    std::FILE* f = std::tmpfile();
    if (f == nullptr || std::fwrite(image.data(), 1, image.size(), f) != image.size() || std::fflush(f) != 0) {
      std::perror("benchmark file");
      std::exit(1);
    }
    return f;
  }();
  return file;
}

// Walks as the dialogue does: every record up to and including the wanted one
// read whole, and the one after it looked at.
void BM_WalkToRecord(benchmark::State& state) {
  std::FILE* file = benchFile();
  console::Console con{stdin, stdout, stderr, false, false};
  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  if (!scenery::readSectionDirectory(file, table).ok) state.SkipWithError("directory");
  const auto wanted = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    editor::SectionWalk walk(con, file, table[scenery::BUILDING_TYPE].sectionOffset);
    while (walk.next()) {
      benchmark::DoNotOptimize(walk.readRecord().data());
      if (walk.number() > wanted) break;
      walk.step();
    }
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WalkToRecord)->RangeMultiplier(8)->Range(1, RECORD_COUNT)->Complexity(benchmark::oN);

void BM_CoordinatesText(benchmark::State& state) {
  const scenery::ObjectTypeEntry entry = scenery::buildObjectTypeTable()[scenery::BUILDING_TYPE];
  sceneryimage::Bytes record =
      sceneryimage::makeRecord(scenery::BUILDING_TYPE, {.length = 40, .positionA = 2048, .positionB = -983040});
  for (auto _ : state) benchmark::DoNotOptimize(editor::coordinatesText(record, entry));
}
BENCHMARK(BM_CoordinatesText);

}  // namespace

BENCHMARK_MAIN();

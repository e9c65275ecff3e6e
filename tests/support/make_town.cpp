// Writes a synthetic town for the map page's browser test and its benchmark:
// COUNT buildings (up to a million, in one section, which the file allows past
// the 32,767 a design program writes) scattered over a square of about ten
// position units, every seventh a library
// object, three of them (or AT_ONE_PLACE) at one place, with a road and a river
// through it.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "scenery_image.h"

int main(int argc, char** argv) {
  int count = argc == 3 || argc == 4 ? std::atoi(argv[2]) : 0;
  int together = argc == 4 ? std::atoi(argv[3]) : 3;
  if (count < 3 || count > 1000000 || together < 1 || together > count) {
    std::fprintf(stderr, "usage: make_town PATH COUNT [AT_ONE_PLACE] (3 to 1000000, at most COUNT)\n");
    return 2;
  }
  constexpr int32_t UNIT = 65536;
  std::map<int, std::vector<sceneryimage::Bytes>> sections;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, static_cast<int32_t>((seed >> 8) % (10 * UNIT)); };
  for (int i = 0; i < count; ++i) {
    int32_t a = i < together ? 5 * UNIT + UNIT / 2 : next(), b = i < together ? 5 * UNIT : next();
    sections[9].push_back(sceneryimage::makeRecord(
        9,
        {.positionA = a, .positionB = b, .buildingKind = static_cast<int8_t>(2 + i % 48), .libraryTag = i % 7 == 6}));
  }
  for (int i = 0; i < 40; ++i) {
    sections[4].push_back(sceneryimage::makeRecord(4, {.positionA = i * UNIT / 4, .positionB = i * UNIT / 4}));
    sections[3].push_back(sceneryimage::makeRecord(3, {.positionA = i * UNIT / 4, .positionB = 7 * UNIT}));
  }
  try {
    sceneryimage::writeFile(argv[1], sceneryimage::makeScenery(sections));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_town: %s\n", e.what());
    return 1;
  }
  return 0;
}

// Writes the example scenery file that the README opens.
#include <cstdio>
#include <exception>

#include "scenery_image.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_example PATH\n");
    return 2;
  }
  try {
    sceneryimage::writeFile(argv[1], sceneryimage::makeExampleScenery());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_example: %s\n", e.what());
    return 1;
  }
  return 0;
}

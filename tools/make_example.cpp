// Writes the example scenery file that the README opens, or with
// --next-export the new version of it that the design program would export
// next, for the pages that carry edits over to it.
#include <cstdio>
#include <cstring>
#include <exception>

#include "scenery_image.h"

int main(int argc, char** argv) {
  bool next = argc == 3 && std::strcmp(argv[1], "--next-export") == 0;
  if (argc != 2 && !next) {
    std::fprintf(stderr, "usage: make_example [--next-export] PATH\n");
    return 2;
  }
  try {
    sceneryimage::writeFile(argv[argc - 1],
                            next ? sceneryimage::makeExampleNextExport() : sceneryimage::makeExampleScenery());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_example: %s\n", e.what());
    return 1;
  }
  return 0;
}

// Writes the fuzz target's seed inputs, one file each: answers (or, after the
// byte 0x01, command-line arguments), a zero byte, then a scenery file.
#include <cstdio>
#include <exception>
#include <string>

#include "scenery_image.h"

namespace {

using sceneryimage::Bytes;
using sceneryimage::makeRecord;

// The name becomes the last part of the output path, so two seeds of one name would claim the same
// file.
struct Seed {
  const char* name;
  // Held as a C string, so a script ends at its first zero byte and can't contain one.
  const char* answers;  // after the file's name, which the target gives itself
  Bytes image;
};

// Type 9 is the Building section. Records are numbered from 1 in the order given, so a seed asking
// for "9\n2" means the second in the list.
Bytes withBuildings(std::vector<Bytes> records) { return sceneryimage::makeScenery({{9, std::move(records)}}); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  // Scripts that use this image depend on its layout: the plans below name building 3 at offset
  // 300, and must follow if the example changes.
  const Bytes example = sceneryimage::makeExampleScenery();
  // Command-line seeds leave paths out, as the target puts its own after --output, --list,
  // --compare and --apply. The "-" after \x01 also ends the hex escape; a digit or a letter from a
  // to f there would be read into it.
  const Seed seeds[] = {
      {"enlarge", "9\n3\ny\nE\n16\n10\n\n0\n\n", example},
      {"reduce", "2\n2\ny\nR\n4\n\n0\n\n", example},
      {"library", "8\n1\n\n\n\n0\n\n", example},
      {"not-found", "4\n9\n\n0\n\n", example},
      {"quit-edit", "7\n1\ny\nq\n\n0\n\n", example},
      {"odd-answers", "abc\n-9\n9\n-1\n\n2\n1\nx\nn\n\n0\n\n", example},
      {"damaged", "9\n3\n\n0\n\n", withBuildings({makeRecord(9, {}), makeRecord(9, {.length = 1})})},
      {"short", "9\n1\n\n0\n\n", withBuildings({makeRecord(9, {.length = 20})})},
      {"unknown-kind", "9\n1\nn\n\n0\n\n", withBuildings({makeRecord(9, {.buildingKind = 60})})},
      {"cut-off", "9\n1\ny\ne\n4\n5\n\n0\n\n",
       [] {
         Bytes image = withBuildings({makeRecord(9, {}), makeRecord(9, {})});
         // Takes off the closing byte and the nine bytes before it, so the second building's
         // stated length runs past the end of the file while the first stays whole.
         image.resize(image.size() - 10);
         return image;
       }()},
      {"cli-enlarge", "\x01--enlarge\n16\n--range\n10\n9:3\nbuilding:1-2\nroad", example},
      {"cli-reduce-kind", "\x01--reduce\n4\n--kind\nconiferous tree\n--output\n--force\n9", example},
      {"cli-dry-run", "\x01--dry-run\n--reduce=64\n2:2-3\n8\n9:4", example},
      {"cli-list-json", "\x01--list\n--format\njson",
       withBuildings({makeRecord(9, {.length = 20}), makeRecord(9, {.length = 1})})},
      {"cli-damaged", "\x01--enlarge\n4\n--range\n5\n9",
       withBuildings({makeRecord(9, {}), makeRecord(9, {.length = 1})})},
      {"cli-list-svg", "\x01--list\n9:1-3\n--kind\n41\n--kind\n2\n--format\nsvg", example},
      {"cli-list-svg-odd", "\x01--list\n--format=svg",
       withBuildings({makeRecord(9, {.length = 20}), makeRecord(9, {}), makeRecord(9, {.length = 1})})},
      {"cli-compare", "\x01--compare\n--format\ntsv", example},
      {"cli-compare-json", "\x01--compare\n--format=json", withBuildings({makeRecord(9, {}), makeRecord(9, {})})},
      // A plan after "--plan": the example's building 3 and road 1 at their offsets.
      {"cli-apply-tsv", "\x01--apply\n--output-dir\n--plan\ntype\tnumber\toffset\tscale_code\trange\n9\t3\t300\t6\t\n",
       example},
      {"cli-apply-json",
       "\x01--apply\n--in-place=x\n--format\njson\n--plan\n{\"type\":9,\"number\":3,\"offset\":300,"
       "\"range_nm\":10}\n",
       example},
      {"cli-in-place", "\x01--enlarge\n4\n--range\n20\n--in-place\n9", example},
  };
  try {
    for (const Seed& seed : seeds) {
      std::string answers = seed.answers;
      Bytes input(answers.begin(), answers.end());
      // The target splits at the first zero byte, so zeros inside the image do no harm. For
      // "reduce" the script is 14 bytes, this byte is at index 14 and the image starts at 15; the
      // typed "0" is 0x30 and doesn't split.
      input.push_back(0);
      input.insert(input.end(), seed.image.begin(), seed.image.end());
      sceneryimage::writeFile(std::string(argv[1]) + "/" + seed.name, input);
    }
  } catch (const std::exception& e) {
    // Seeds written before the failure stay in the folder.
    std::fprintf(stderr, "make_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}

// What a comparison tells of the objects of the newer file, which its map
// marks, and the words of an object on a map: shared by the layout and the
// rooms that draw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/selected_records.h"

namespace pictures {

// What a comparison tells of one object, for the map of the newer file.
struct MapNote {
  enum class Kind { changed, added, removed };
  int type;
  int64_t number;
  Kind kind;
  std::string text;  // the change ("ScaleCode 4 -> 6  range 4660 -> 72 ..."), or the removed object's words
  bool placed;       // a removed object that had a place, at a and b (position words)
  int32_t a, b;
};

// The notes of a comparison, sorted by type and number.
struct MapNotes {
  std::string oldPath;
  std::vector<MapNote> notes;

  const MapNote* find(int type, int64_t number) const;
};

// An object's words on a map: "9:3 Building  A 16385.5001, B 16383.2501  ScaleCode 4 ...".
std::string mapObjectText(const common::ListedRecord& listed);

}  // namespace pictures

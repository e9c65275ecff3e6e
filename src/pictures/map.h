// What the listings take from the pictures: the SVG map (map.cpp) and the HTML
// page (map_page.cpp) of a file's selected objects, and the notes of a
// comparison that mark them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/selected_records.h"
#include "common/selection.h"
#include "console/console.h"
#include "scenery/layout.h"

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

// The document of a map of the selected objects, drawn from walks of the same
// stream; returns false after a cut-off record, as common::walkSelection. The
// document is whole however the run ends. With notes, the objects that a
// comparison found changed, new or removed are marked.
bool writeMap(console::Console& con, std::FILE* stream, const std::string& path, const scenery::ObjectTypeTable& table,
              const common::Selection& selection, const MapNotes* notes = nullptr);

// The same as one page that a browser opens: a map to pan, zoom and pick
// objects on, which makes a plan for --apply.
bool writeMapPage(console::Console& con, std::FILE* stream, const std::string& path,
                  const scenery::ObjectTypeTable& table, const common::Selection& selection,
                  const MapNotes* notes = nullptr);

}  // namespace pictures

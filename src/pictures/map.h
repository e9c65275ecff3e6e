// What the listings take from the pictures: the SVG map (map.cpp) and the HTML
// page (map_page.cpp) of a file's selected objects, marked with the notes of a
// comparison (map_notes.h).
#pragma once

#include <cstdio>
#include <string>

#include "common/selected_records.h"
#include "common/selection.h"
#include "console/console.h"
#include "pictures/map_notes.h"
#include "scenery/layout.h"

namespace pictures {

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

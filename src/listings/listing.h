// The read-only listings of a scenery file's objects, for people and for
// programs, and the walk over the objects that a selection names.
#pragma once

#include <cstdio>
#include <string>

#include "common/selection.h"
#include "common/walk.h"
#include "console/console.h"
#include "scenery/layout.h"

namespace commandline {

enum class ListFormat { text, tsv, json, svg, html };

struct ListRequest {
  std::string path;  // with ".sc1"
  ListFormat format = ListFormat::text;
  // What to list; a type without ranges is not listed.
  common::Selection selection;
};

// Prints the selected objects of every editable type in the file, in the order
// and with the numbers that the dialogue's walk gives them. Opens the file for
// reading only and writes nothing. Returns the exit status: 1 when the
// selection names a number past the end of its section.
int listObjects(console::Console& con, const ListRequest& request);

enum class RecordState { ok, tooShort, damaged, cutOff };

// One selected record as the walk meets it; record holds its bytes only when
// state is ok or tooShort.
struct ListedRecord {
  int type;
  const scenery::ObjectTypeEntry& entry;
  const common::SectionWalk& walk;
  RecordState state;
  scenery::ConstRecordBytes record;
};

class RecordVisitor {
 public:
  virtual ~RecordVisitor() = default;
  virtual void beginSection(int /*type*/, const scenery::ObjectTypeEntry& /*entry*/) {}
  virtual void visit(const ListedRecord& listed) = 0;
  virtual void endSection(int /*type*/, int64_t /*listed*/) {}
};

// Walks the selected records of each selected type, in file order, up to the
// last number selected; a damaged record ends its section. Returns false when
// a record that the walk met runs past the end of the file, which ends its
// section too. A failed read names path, the file that stream reads.
bool walkSelection(console::Console& con, std::FILE* stream, const std::string& path,
                   const scenery::ObjectTypeTable& table, const common::Selection& selection, RecordVisitor& visitor);

// The text listing's words for a record after "object N:": its coordinates,
// ScaleCode, range, kind, library tag and shortness, as far as it holds them.
std::string objectText(const scenery::ObjectTypeEntry& entry, int type, scenery::ConstRecordBytes record);

// The same words without the coordinates, for the maps, which name them A and B.
std::string objectDetailsText(const scenery::ObjectTypeEntry& entry, int type, scenery::ConstRecordBytes record);

struct MapNotes;

// The document of a map of the selected objects (map.cpp), drawn from walks of
// the same stream; returns false after a cut-off record, as walkSelection.
// The document is whole however the run ends. With notes, the objects that a
// comparison found changed, new or removed are marked.
bool writeMap(console::Console& con, std::FILE* stream, const std::string& path, const scenery::ObjectTypeTable& table,
              const common::Selection& selection, const MapNotes* notes = nullptr);

// The same as one page that a browser opens (map_page.cpp): a map to pan,
// zoom and pick objects on, which makes a plan for --apply.
bool writeMapPage(console::Console& con, std::FILE* stream, const std::string& path,
                  const scenery::ObjectTypeTable& table, const common::Selection& selection,
                  const MapNotes* notes = nullptr);

}  // namespace commandline

// The walk over the records that a selection names, as the listings and the
// pictures meet them, and the words they show for one record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/selection.h"
#include "common/walk.h"
#include "console/console.h"
#include "scenery/layout.h"

namespace common {

enum class RecordState { ok, tooShort, damaged, cutOff };

// One selected record as the walk meets it; record holds its bytes only when
// state is ok or tooShort.
struct ListedRecord {
  int type;
  const scenery::ObjectTypeEntry& entry;
  const SectionWalk& walk;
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
// section too, and then sets cutOff, where given, to where the file ends (as
// cutOffPlace says it). A failed read names path, the file that stream reads.
bool walkSelection(console::Console& con, std::FILE* stream, const std::string& path,
                   const scenery::ObjectTypeTable& table, const Selection& selection, RecordVisitor& visitor,
                   std::string* cutOff = nullptr);

// A record's words without its coordinates: ScaleCode, range, kind, library
// tag and shortness, as far as it holds them. The text listing puts the
// coordinates before them; the maps name them A and B.
std::string objectDetailsText(const scenery::ObjectTypeEntry& entry, int type, scenery::ConstRecordBytes record);

}  // namespace common

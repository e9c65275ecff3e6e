#include "common/selected_records.h"

#include <vector>

#include "common/objects.h"
#include "scenery/edit_rules.h"

namespace common {

std::string objectDetailsText(const scenery::ObjectTypeEntry& entry, int type, scenery::ConstRecordBytes record) {
  std::vector<std::string> parts;
  if (auto code = scenery::scaleCode(record, entry)) parts.push_back("ScaleCode " + std::to_string(*code));
  if (auto range = scenery::range(record)) {
    parts.push_back("range " + std::to_string(*range) + " (" + rangeMilesText(*range) + " nm)");
  }
  if (type == scenery::BUILDING_TYPE) {
    if (auto kind = scenery::buildingKind(record)) parts.push_back(buildingKindText(*kind));
  }
  if (scenery::isLibraryObject(record)) parts.push_back("library object");
  if (record.size() < scenery::requiredRecordLength(entry)) {
    parts.push_back("too short to change (" + std::to_string(record.size()) + " bytes)");
  }
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : "  ") + parts[i];
  return text;
}

bool walkSelection(console::Console& con, std::FILE* stream, const std::string& path,
                   const scenery::ObjectTypeTable& table, const Selection& selection, RecordVisitor& visitor,
                   std::string* cutOff) {
  bool whole = true;
  for (int type = 2; type <= scenery::TYPE_COUNT; ++type) {
    const std::vector<NumberRange>& ranges = selection.ranges[static_cast<size_t>(type)];
    if (!scenery::isEditableType(type) || ranges.empty()) continue;
    const scenery::ObjectTypeEntry& entry = table[static_cast<size_t>(type)];
    visitor.beginSection(type, entry);
    NumberCursor cursor(ranges);
    SectionWalk walk(con, stream, path, entry.sectionOffset);
    int64_t listed = 0;
    while (walk.number() < cursor.last() && walk.next()) {
      bool selected = cursor.selects(walk.number());
      // A damaged or cut-off record is shown whatever its kind: it ends the section.
      if (!walk.canStep()) {
        if (selected) visitor.visit({type, entry, walk, RecordState::damaged, {}}), ++listed;
        break;
      }
      if (!walk.wholeInFile()) {
        if (whole && cutOff != nullptr) *cutOff = cutOffPlace(walk, type, entry.typeName);
        whole = false;
        if (selected) visitor.visit({type, entry, walk, RecordState::cutOff, {}}), ++listed;
        break;
      }
      if (selected) {
        scenery::ConstRecordBytes record = walk.readRecord();
        if (keepsRecord(selection, record, entry)) {
          bool tooShort = scenery::editRefusal(record, entry) == scenery::EditRefusal::tooShort;
          visitor.visit({type, entry, walk, tooShort ? RecordState::tooShort : RecordState::ok, record});
          ++listed;
        }
      }
      walk.step();
    }
    visitor.endSection(type, listed);
  }
  return whole;
}

}  // namespace common

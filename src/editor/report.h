// The report of a found object and its size edit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

#include "editor/session.h"

namespace editor {

struct FoundRecord {
  scenery::RecordBytes bytes;  // the whole record, borrowed from the walk
  off_t position;
  int type;
  int number;
};

// Shows the record, may change it, and writes it back at its position.
void handleFoundRecord(Session& s, const FoundRecord& record);

// A position word as the coordinates line shows it: a fixed-point number with 16
// fraction bits, moved by 16384 and wrapped into the range above 0 up to 65536.
double positionDisplayValue(int32_t position);

// The name for a building kind code, or nullptr for a code outside 2 to 49.
const char* buildingKindName(int8_t code);

// The record's two coordinates as the dialogue shows them, positionB first, or
// nothing when the record is too short to hold them.
std::optional<std::string> coordinatesText(scenery::ConstRecordBytes record, const scenery::ObjectTypeEntry& entry);

// The kind's name, or a text that calls it unknown and shows its code.
std::string buildingKindText(int8_t code);

}  // namespace editor

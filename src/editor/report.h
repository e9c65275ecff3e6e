// The report of a found object and its size edit.
#pragma once

#include <sys/types.h>

#include <cstdint>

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

}  // namespace editor

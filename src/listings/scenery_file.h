// A scenery file that a listing or a comparison only reads.
#pragma once

#include <cstdint>
#include <string>

#include "common/run.h"
#include "console/console.h"
#include "scenery/layout.h"

namespace listings {

struct SceneryFile {
  common::File stream;
  int64_t size = 0;
  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
};

// Opens path for reading only, with its size and section directory read. False,
// and told, when it cannot be opened; a failed read ends the run.
bool openSceneryFile(console::Console& con, const std::string& path, SceneryFile& file);

}  // namespace listings

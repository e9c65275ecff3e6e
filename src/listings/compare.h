// Comparing two scenery files object by object, read-only.
#pragma once

#include <string>

#include "console/console.h"
#include "listings/listing.h"

namespace listings {

struct CompareRequest {
  std::string oldPath;  // with ".sc1"
  std::string newPath;
  ListFormat format = ListFormat::text;  // text, tsv or json
};

// Walks the editable sections of both files in step and tells, per object, what
// differs. Returns 0 when the files are the same, 1 when they differ, 255 when
// one cannot be read or a record runs past its end.
int compareFiles(console::Console& con, const CompareRequest& request);

}  // namespace listings

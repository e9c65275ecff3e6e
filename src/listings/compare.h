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
  // Instead of format: a plan, in the TSV that --apply reads, of the values
  // that newPath gives where its ScaleCode or range differs from oldPath's.
  bool plan = false;
};

// Walks the editable sections of both files in step and tells, per object, what
// differs, or with plan the plan of the sizes changed. Returns 0 when the files are the same, 1 when they differ, 255
// when one cannot be read or a record runs past its end.
int compareFiles(console::Console& con, const CompareRequest& request);

}  // namespace listings

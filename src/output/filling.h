// How a new file beside its name gets the input's bytes with an edit's
// patches: where the file system shares extents between files, a clone of
// the input with only the blocks that change written; elsewhere the one pass
// of scenery::copyPatched. The step itself, and the checks around it, are
// output/transaction.h's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scenery/file_io.h"

namespace output {

// Fills to, new and empty, from from's start, size bytes as the version
// noted says: cloned where a clone of every range succeeds, copied where
// any is refused (a clone refused midway first empties to again).
scenery::CopyStatus fill(int from, int to, int64_t size, scenery::PatchSource& patches, size_t places);

}  // namespace output

// How a new file beside its name gets the input's bytes with an edit's
// patches: where the file system shares extents between files, a clone of
// the input with only the blocks that change written anew by the kernel;
// elsewhere scenery::copyPatched, the kernel's copy with the patches written
// over it. Either way the process reads none of the input's bytes again after
// the check. The step itself, and the checks around it, are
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

// Whether the edits of a run over many files can go through each on its own.
#pragma once

#include <string>
#include <vector>

#include "runs/many_requests.h"

namespace runs {

// What keeps the edits from going through each on its own, before anything is
// written: an input named twice (by another path or a link too), two inputs
// with one output, an input that is another's output. Two names are one where
// the file system of their folder takes them as one (apart in case alone, or
// where it cannot tell, alike under Unicode's case folding), unless both are
// there already as two files. Empty when nothing keeps them.
std::string conflictingFiles(const ManyEdits& run);

}  // namespace runs

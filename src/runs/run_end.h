// How a run over many files ended, and the ways of telling that end that the
// edits and the listings share. Kept by the scheduler's own thread.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "runs/file_outcome.h"

namespace runs {

struct RunEnd {
  size_t edited = 0;
  size_t unchanged = 0;
  size_t refused = 0;
  size_t failed = 0;
  size_t changed = 0;
  size_t skipped = 0;
  int brokenBy = 0;         // the break that stopped it, or 0
  bool removedAny = false;  // files in progress were removed after a break
  bool countsTold = true;   // false when a file's telling was cut short
  std::vector<size_t> notDone;

  // 0 when every file was done, 1 when every file was refused, 3 when some
  // were refused and the others done, 255 when any failed.
  int status() const;
};

// Adds one file's outcome to the run's.
void tally(RunEnd& end, const FileOutcome& outcome);

const char* plural(size_t count, const char* one, const char* many);

// The files a break left undone, named on the error stream, then the end the
// break would have given.
[[noreturn]] void endAfterBreak(console::Console& con, const RunEnd& end, const std::vector<std::string>& paths,
                                size_t told);

// Once standard output has failed, what the reader did not get goes to the
// error stream: the failed write, the summary, and what came of each file
// (statuses[i], or not done where null).
int endAfterFailedWrite(console::Console& con, const std::string& summary, const std::vector<std::string>& paths,
                        const std::vector<const char*>& statuses);

}  // namespace runs

#include "runs/many_files.h"

#include <algorithm>
#include <thread>

#include "platform/signals.h"

namespace runs {

int maxJobs() { return (platform::PARTIAL_FILE_SLOTS - 4) / 2; }

// Past a few jobs the disk, not the processor, sets the pace, and each job
// costs memory: so no more than this many unless asked.
constexpr int MOST_JOBS_BY_DEFAULT = 8;

int defaultJobs() {
  unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(static_cast<int>(cores == 0 ? 1 : cores), 1, std::min(maxJobs(), MOST_JOBS_BY_DEFAULT));
}

}  // namespace runs

#include "output/filling.h"

#include <algorithm>

#include "platform/files.h"

namespace output {
namespace {

// A clone is made a range at a time, so that each call ends soon enough for a
// break, and so that a refusal can come midway as well as at the start.
constexpr int64_t SHARED_RANGE = 16 * 1024 * 1024;

// Whether to, empty, now shares every byte of from's size bytes. Whether the
// file system shares anything is found by trying, not by its name: any
// refusal, even after some ranges, leaves to empty again for a copy (error:
// why it could not be emptied).
bool shareAll(int from, int to, int64_t size, int& error) {
  error = 0;
  if (size <= 0) return false;
  for (int64_t at = 0; at < size; at += SHARED_RANGE) {
    if (platform::shareRange(from, to, at, std::min(SHARED_RANGE, size - at)) != 0) {
      if (at > 0) error = platform::truncateToEmpty(to);
      return false;
    }
  }
  return true;
}

}  // namespace

scenery::CopyStatus fill(int from, int to, int64_t size, scenery::PatchSource& patches, size_t places) {
  int emptied = 0;
  bool shared = shareAll(from, to, size, emptied);
  if (emptied != 0) return {false, false, emptied};
  if (shared) return scenery::patchShared(from, to, patches);
  return scenery::copyPatched(from, to, patches, places);
}

}  // namespace output

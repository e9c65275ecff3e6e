#include <malloc.h>

#include <climits>

#include "platform/memory.h"

namespace platform {

void keepFreedMemory(size_t bytes) {
  // Refused (0), the allocator stays as it was, which costs time, never
  // memory: nothing to tell.
  [[maybe_unused]] int taken = mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes < INT_MAX ? bytes : INT_MAX));
}

}  // namespace platform

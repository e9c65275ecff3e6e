// What the program asks of the system's memory allocator. Each system has its
// own memory_<system>.cpp.
#pragma once

#include <cstddef>

namespace platform {

// Has the allocator keep up to bytes freed at the top of a thread's heap for
// its next allocations rather than give them back to the system at once: the
// files of a run over many files free and take again about as much each,
// and giving it back costs a call for each file that stops every thread to
// drop the pages, and the pages faulted in again after it. Call before the
// threads start; where the allocator cannot be told, nothing changes.
void keepFreedMemory(size_t bytes);

}  // namespace platform

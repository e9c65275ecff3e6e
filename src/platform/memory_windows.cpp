#include "platform/memory.h"

namespace platform {

// The system's heap keeps what is freed for the next allocations already.
void keepFreedMemory(size_t) {}

}  // namespace platform

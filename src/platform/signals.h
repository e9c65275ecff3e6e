// Between the break handlers and the file layer, inside this folder only.
#pragma once

namespace platform {

// Removes the file named by setPartialFile, if any. Safe in a signal handler.
void removePartialFileAfterBreak();

}  // namespace platform

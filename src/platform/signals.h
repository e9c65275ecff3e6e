// Between the break handlers and the file layer, inside this folder only.
#pragma once

namespace platform {

// Removes the files named by addPartialFile. Safe in a signal handler.
void removePartialFileAfterBreak();

}  // namespace platform

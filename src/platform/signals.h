// What a signal that ends the program does to the files being made, and how a
// run keeps such signals out of the moments that must not be split. One
// signals_<system>.cpp per system.
#pragma once

namespace platform {

// Files being made, which a signal that ends the program removes first, and
// only while their name still leads to the file open as fd (fd -1: whatever
// the name leads to). The path is copied; a slot is -1 when none was free (then
// the file is only removed on the program's own ways out).
int addPartialFile(const char* path, int fd);
void dropPartialFile(int slot);

// Removes the files named by addPartialFile. Safe in a signal handler.
void removePartialFilesAfterSignal();

// While one lives, a signal that would end the program waits, and takes effect
// once the last one is gone: nothing is ever half created, half recorded or
// half published. Nests.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked();
  ~EndingSignalsBlocked();
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;
};

}  // namespace platform

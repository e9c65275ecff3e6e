// What a signal that ends the program does to the files being made, and how a
// run keeps such signals out of the moments that must not be split. One
// signals_<system>.cpp per system.
//
// Threads: addPartialFile, dropPartialFile and EndingSignalsBlocked are safe
// from the workers of a many-file run at once. The slots of the files being
// made are each claimed by an atomic compare-and-swap of its state and in force
// only once whole (and, on Windows, added and dropped under partialLock, which
// the break handler takes for good). What must not be split is held under
// unsplitLock (POSIX) or blockedLock (Windows), shared by the threads inside it
// and taken whole by removeFilesInProgress; each thread's nesting and signal
// mask are its own. BreakWatch belongs to the main thread: made before the
// workers start, gone after they end.
#pragma once

namespace platform {

// How many files being made the handlers can know of at once: two for each of
// the most jobs a run may have (an output and a kept original), and a few more.
constexpr int PARTIAL_FILE_SLOTS = 132;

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
// half published. Nests, on each thread on its own.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked();
  ~EndingSignalsBlocked();
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;
};

// While one lives, a write to a pipe that no one reads any more fails with
// EPIPE instead of ending the program: for what a run tells once its files are
// in place, which an end by the signal would leave untold. One at a time, on
// the main thread. Where no such signal exists (Windows), nothing.
class PipeWritesFail {
 public:
  PipeWritesFail();
  ~PipeWritesFail();
  PipeWritesFail(const PipeWritesFail&) = delete;
  PipeWritesFail& operator=(const PipeWritesFail&) = delete;

 private:
  bool ignored_ = false;
};

// For a run of many files on threads: while one lives, the signals from
// outside that end the program (Ctrl-C, SIGTERM, a hang-up, SIGUSR1, ...) are
// kept from every thread started meanwhile and taken only by waitForBreak, so
// that a break lets the files in progress be finished; a closed pipe is a
// failed write, not a signal. Where a break cannot be taken so (Windows), its handler
// removes every file being made at once and ends the program, and no break is
// ever returned.
class BreakWatch {
 public:
  BreakWatch();
  ~BreakWatch();
  BreakWatch(const BreakWatch&) = delete;
  BreakWatch& operator=(const BreakWatch&) = delete;
  // Waits up to milliseconds for a break: its number, or 0.
  int waitForBreak(int milliseconds);
  // Removes every file being made, once no thread is inside what must not be
  // split, and keeps them all from starting more; for a break whose files in
  // progress did not finish in time.
  void removeFilesInProgress();
  // Ends the program as break would have ended it.
  [[noreturn]] static void endAs(int signal);

 private:
  bool active_ = false;
  bool pipeIgnored_ = false;
};

}  // namespace platform

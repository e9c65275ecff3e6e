// What a signal that ends the program does to the files being made, and how a
// run keeps such signals out of the moments that must not be split. One
// signals_<system>.cpp per system.
//
// Threads: addPartialFile, dropPartialFile and EndingSignalsBlocked are safe
// from the workers of a many-file run at once. The slots of the files being
// made are each claimed by an atomic compare-and-swap of its state and in force
// only once whole (and, on Windows, added and dropped under a lock that the
// break handler takes for good). The moments that must not be split pass the
// CleanupGate, which the cleanup after a break closes for good; each thread's
// nesting and signal mask are its own. BreakWatch belongs to the main thread:
// made before the workers start, gone after they end.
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

// The gate between the moments that must not be split and the cleanup that
// removes the files being made. Any number of threads are inside at once;
// closeForGood waits until the last has left and keeps every thread out from
// then on, until the program ends, which the cleanup's caller does next. It
// is a lock alone: which signals wait meanwhile is EndingSignalsBlocked's.
class CleanupGate {
 public:
  static void enter();
  static void leave();
  static void closeForGood();
};

// While one lives, a signal that would end the program waits, and takes effect
// once the last one is gone: nothing is ever half created, half recorded or
// half published. On POSIX the thread's ending signals are masked, and it is
// inside the CleanupGate; on Windows, where a break is handled on a thread of
// its own, it is inside the gate only. Nests, on each thread on its own.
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

// For a run of many files on threads, from before its workers start until
// after they end. What a break means differs by system, and is said here once:
//
// POSIX: while one lives, the signals from outside that end the program
//   (Ctrl-C, SIGTERM, a hang-up, SIGUSR1, ...) are masked in every thread
//   started meanwhile and taken only by waitForBreak, so that a break lets the
//   files in progress be finished; a closed pipe is a failed write, not a
//   signal. A signal that a fault raises keeps its handler.
// Windows: a break runs its handler on a thread the system starts for it,
//   which removes every file being made at once and ends the program: the
//   watch changes nothing, waitForBreak only waits and never returns a break,
//   and a closed pipe already fails the write.
class BreakWatch {
 public:
  BreakWatch();
  ~BreakWatch();
  BreakWatch(const BreakWatch&) = delete;
  BreakWatch& operator=(const BreakWatch&) = delete;
  // Waits up to milliseconds for a break: its number, or 0 (on Windows always).
  int waitForBreak(int milliseconds);
  // Closes the CleanupGate for good and removes every file being made; for a
  // break whose files in progress did not finish in time.
  void removeFilesInProgress();
  // Ends the program as the break would have ended it: by the signal on POSIX,
  // with the status of a program ended by a break on Windows.
  [[noreturn]] static void endAs(int signal);

 private:
  bool active_ = false;
  bool pipeIgnored_ = false;
};

}  // namespace platform

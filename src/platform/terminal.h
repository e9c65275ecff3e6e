// Single-key reads from a terminal, putting the terminal back as it was, and
// what a break or a stop does to both. One terminal_<system>.cpp per system.
//
// Threads: isTerminal is safe from any thread, and so is prepareConsole on
// what is not a terminal (the workers' gathered streams). The rest is the
// main thread's and the handlers': the settings saved are kept in atomics
// (Windows, whose break handler runs on a thread of its own) or in what a
// signal handler may read (POSIX), never touched by the workers of a run.
#pragma once

namespace platform {

// Whether fd is a terminal.
bool isTerminal(int fd);

// Installs, once, what breaks (Ctrl-C, Ctrl-\, hang-up, termination) and stops
// (Ctrl-Z) do: the terminal restored and a copy being made removed before the
// default outcome, and the key reading put back after a stop. Signals that were
// ignored when the program started stay ignored.
void installBreakHandlers();

// Switches the terminal on fd to raw keys for as long as it lives. Keys typed
// before the switch are discarded; the old settings come back on destruction
// without discarding anything, so the Enter typed after a key survives.
class RawKeys {
 public:
  explicit RawKeys(int fd);
  ~RawKeys();
  RawKeys(const RawKeys&) = delete;
  RawKeys& operator=(const RawKeys&) = delete;

  // Whether raw mode could be switched on.
  bool active() const { return active_; }

  // One key. KEY_END at the terminal's end-of-file key or when the terminal
  // ends; KEY_ERROR when the read fails (errno says why).
  int readKey();

 private:
  int fd_;
  bool active_;
};

constexpr int KEY_END = -1;
constexpr int KEY_ERROR = -2;

// Puts back the settings saved by the RawKeys in force, if any. Harmless when
// called twice or when the terminal is not raw.
void restoreTerminal();

// For the stop and continue handlers, on systems that have them: the terminal
// as the shell expects it while stopped, and raw again once continued if a key
// is being read. Safe in a signal handler.
void releaseTerminalForStop();
void retakeTerminalAfterContinue();

// Readies the terminal on fd for the escape sequences that clear the screen and
// switch bold on and off. False only when fd is a terminal that cannot take
// them: then clearConsole clears it, and bold is left out. What is not a
// terminal takes the sequences as the bytes they are.
bool prepareConsole(int fd);

// Clears the terminal on fd and puts the cursor at its top left, without escape
// sequences. 0, or the errno of the failure.
int clearConsole(int fd);

}  // namespace platform

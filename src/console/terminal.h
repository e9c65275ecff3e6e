// Single-key reads from a terminal, and putting the terminal back as it was.
#pragma once

namespace console::terminal {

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

 private:
  bool active_;
};

// One byte from fd, retried when a signal interrupts the read; -1 at end or error.
int readByte(int fd);

// Puts back the settings saved by the RawKeys in force, if any. Harmless when
// called twice or when the terminal is not raw.
void restore();

}  // namespace console::terminal

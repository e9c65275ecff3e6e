#include "console/terminal.h"

#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <termios.h>
#include <unistd.h>

namespace console::terminal {
namespace {

// The one place that knows whether the terminal is raw and how to undo it.
// Signal handlers read these, hence volatile sig_atomic_t for the flag.
termios savedSettings;
int rawFd = -1;
volatile std::sig_atomic_t rawOn = 0;

constexpr int HANDLED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Restores the terminal, then lets the signal do what it would have done.
extern "C" void restoreAndReraise(int sig) {
  restore();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

extern "C" void restoreAtExit() { restore(); }

void installHooksOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(restoreAtExit);
  for (int sig : HANDLED_SIGNALS) {
    struct sigaction old{};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // whoever started us wants it ignored
    struct sigaction action{};
    action.sa_handler = restoreAndReraise;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace

RawKeys::RawKeys(int fd) : active_(false) {
  termios raw;
  if (tcgetattr(fd, &savedSettings) != 0) return;
  installHooksOnce();
  raw = savedSettings;
  // No echo: the program prints the accepted letter itself. No line mode: a key
  // arrives without Enter. Signal keys stay on so that Ctrl-C still breaks off.
  raw.c_lflag &= ~(ECHO | ICANON);
  raw.c_cc[VMIN] = 1;  // a read returns as soon as one byte is there
  raw.c_cc[VTIME] = 0;
  rawFd = fd;
  rawOn = 1;
  // TCSAFLUSH drops what was typed before the question was shown.
  if (tcsetattr(fd, TCSAFLUSH, &raw) != 0) {
    rawOn = 0;
    return;
  }
  active_ = true;
}

RawKeys::~RawKeys() { restore(); }

int readByte(int fd) {
  unsigned char c;
  for (;;) {
    ssize_t n = read(fd, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

void restore() {
  if (!rawOn) return;
  rawOn = 0;
  // TCSANOW, not TCSAFLUSH: the Enter after the key must still be there.
  tcsetattr(rawFd, TCSANOW, &savedSettings);
}

}  // namespace console::terminal

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/signals.h"
#include "platform/terminal.h"

namespace platform {
namespace {

// The one place that knows whether the terminal is raw and how to undo it.
// Signal handlers read these, hence volatile sig_atomic_t for the flags.
termios savedSettings;
termios rawSettings;
int rawFd = -1;
volatile std::sig_atomic_t rawWanted = 0;  // a key is being read
volatile std::sig_atomic_t rawOn = 0;      // the terminal is raw now

// Every signal that can be caught and whose default ends the program; the
// real-time ones are added where they are installed.
constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                                  SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM,
                                  SIGPROF, SIGSYS,  SIGSTKFLT, SIGIO,   SIGPWR};

void applyRaw(int when) {
  if (tcsetattr(rawFd, when, &rawSettings) == 0) rawOn = 1;
}

// TCSANOW, not TCSAFLUSH: the Enter after the key must still be there.
void putBackSettings() {
  if (!rawOn) return;
  rawOn = 0;
  tcsetattr(rawFd, TCSANOW, &savedSettings);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

// Signals that whoever started us ignores stay ignored, and a handler that is
// already there (a sanitizer's) stays in place.
bool takenAtStart(int sig) {
  struct sigaction old{};
  if (sigaction(sig, nullptr, &old) != 0) return true;
  return (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL;
}


// Restores the terminal, removes a copy being made, then lets the signal do
// what it would have done.
extern "C" void onBreak(int sig) {
  restoreTerminal();
  removePartialFileAfterBreak();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void installOnEnding(int sig) {
  if (!takenAtStart(sig)) install(sig, onBreak);
}

// Stops with the terminal as the shell expects it; raw again once continued.
extern "C" void onStop(int sig) {
  int savedErrno = errno;
  putBackSettings();
  std::signal(sig, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  std::raise(sig);  // stops here until continued
  install(sig, onStop);
  if (rawWanted && !rawOn) applyRaw(TCSANOW);
  errno = savedErrno;
}

// A stop by other means (SIGSTOP) leaves the settings to whoever continues us.
extern "C" void onContinue(int) {
  int savedErrno = errno;
  if (rawWanted && !rawOn) applyRaw(TCSANOW);
  errno = savedErrno;
}

extern "C" void restoreAtExit() { restoreTerminal(); }

}  // namespace

bool isTerminal(int fd) { return isatty(fd) == 1; }

void installBreakHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(restoreAtExit);
  for (int sig : ENDING_SIGNALS) installOnEnding(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) installOnEnding(sig);
  // A write past the file size limit then fails with "File too large", which
  // is told and cleaned up like any other failed write.
  std::signal(SIGXFSZ, SIG_IGN);
  if (!takenAtStart(SIGTSTP)) install(SIGTSTP, onStop);
  install(SIGCONT, onContinue);
}

RawKeys::RawKeys(int fd) : fd_(fd), active_(false) {
  if (tcgetattr(fd, &savedSettings) != 0) return;
  installBreakHandlers();
  rawSettings = savedSettings;
  // No echo: the program prints the accepted letter itself. No line mode: a key
  // arrives without Enter. Signal keys stay on so that Ctrl-C still breaks off.
  rawSettings.c_lflag &= ~(ECHO | ICANON);
  rawSettings.c_cc[VMIN] = 1;  // a read returns as soon as one byte is there
  rawSettings.c_cc[VTIME] = 0;
  rawFd = fd;
  rawWanted = 1;
  // TCSAFLUSH drops what was typed before the question was shown.
  applyRaw(TCSAFLUSH);
  if (!rawOn) {
    rawWanted = 0;
    return;
  }
  active_ = true;
}

RawKeys::~RawKeys() { restoreTerminal(); }

int RawKeys::readKey() {
  unsigned char c;
  for (;;) {
    ssize_t n = read(fd_, &c, 1);
    if (n == 1) {
      // Without line mode the end-of-file key arrives as a byte of its own.
      cc_t endKey = savedSettings.c_cc[VEOF];
      if (endKey != _POSIX_VDISABLE && c == endKey) return KEY_END;
      return c;
    }
    if (n == 0) return KEY_END;
    if (errno == EINTR) continue;
    return KEY_ERROR;
  }
}

void restoreTerminal() {
  rawWanted = 0;
  putBackSettings();
}

bool prepareConsole(int) { return true; }

// Every terminal here takes the sequences, so prepareConsole never sends a
// caller here.
int clearConsole(int) { return ENOTSUP; }

}  // namespace platform

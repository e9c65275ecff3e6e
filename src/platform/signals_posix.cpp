#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/signals.h"
#include "platform/terminal.h"

namespace platform {
namespace {

// Every signal that can be caught and whose default ends the program; the
// real-time ones are added where they are used.
constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
                                  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,
                                  SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,  SIGSTKFLT, SIGIO,   SIGPWR};

// Files being made, for the handlers: copies of their paths and identities in
// memory that is never freed, each slot in force only once it is whole.
constexpr int PARTIAL_SLOTS = PARTIAL_FILE_SLOTS;
constexpr size_t PARTIAL_PATH_SIZE = 4096;
struct PartialFile {
  char path[PARTIAL_PATH_SIZE];
  bool identified;
  dev_t device;
  ino_t inode;
};
PartialFile partialFiles[PARTIAL_SLOTS];
std::atomic<int> partialState[PARTIAL_SLOTS];  // 0 free, 1 being filled, 2 in force
static_assert(std::atomic<int>::is_always_lock_free);

void install(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

// Signals that whoever started us ignores stay ignored, and a handler that is
// already there (a sanitizer's) stays in place.
bool takenAtStart(int sig) {
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) != 0) return true;
  return (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL;
}

// Whether sig is ignored, as whoever started us may have left it.
bool ignoredAtStart(int sig) {
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) != 0) return true;
  return (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN;
}

// Restores the terminal, removes the files being made, then lets the signal do
// what it would have done.
extern "C" void onEnding(int sig) {
  restoreTerminal();
  removePartialFilesAfterSignal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void installOnEnding(int sig) {
  if (!takenAtStart(sig)) install(sig, onEnding);
}

// Stops with the terminal as the shell expects it; raw again once continued.
extern "C" void onStop(int sig) {
  int savedErrno = errno;
  releaseTerminalForStop();
  std::signal(sig, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  std::raise(sig);  // stops here until continued
  install(sig, onStop);
  retakeTerminalAfterContinue();
  errno = savedErrno;
}

// A stop by other means (SIGSTOP) leaves the settings to whoever continues us.
extern "C" void onContinue(int) {
  int savedErrno = errno;
  retakeTerminalAfterContinue();
  errno = savedErrno;
}

extern "C" void restoreAtExit() { restoreTerminal(); }

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : ENDING_SIGNALS) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

// Per thread, as pthread_sigmask is.
thread_local int blockedDepth = 0;
thread_local sigset_t maskBeforeBlocked;
// Held shared by every thread inside the gate; closed by taking it whole.
pthread_rwlock_t gateLock = PTHREAD_RWLOCK_INITIALIZER;

// The signals from outside that end the program, which a run of many files
// takes itself, so that none lands in a worker between two of a file's steps;
// the real-time ones are added where they are used. Those a fault raises in
// the thread at fault keep their handlers.
constexpr int WATCHED_BREAKS[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
sigset_t maskBeforeWatch;
struct sigaction pipeBeforeWatch;
struct sigaction pipeBeforeFailing;

sigset_t watchedBreaks() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : WATCHED_BREAKS) {
    if (!ignoredAtStart(sig)) sigaddset(&set, sig);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    if (!ignoredAtStart(sig)) sigaddset(&set, sig);
  }
  return set;
}

}  // namespace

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

void CleanupGate::enter() { pthread_rwlock_rdlock(&gateLock); }

void CleanupGate::leave() { pthread_rwlock_unlock(&gateLock); }

// Never given back: the program ends next.
void CleanupGate::closeForGood() { pthread_rwlock_wrlock(&gateLock); }

EndingSignalsBlocked::EndingSignalsBlocked() {
  if (blockedDepth++ > 0) return;
  sigset_t ending = endingSignals();
  pthread_sigmask(SIG_BLOCK, &ending, &maskBeforeBlocked);
  CleanupGate::enter();
}

EndingSignalsBlocked::~EndingSignalsBlocked() {
  if (--blockedDepth > 0) return;
  CleanupGate::leave();
  pthread_sigmask(SIG_SETMASK, &maskBeforeBlocked, nullptr);
}

PipeWritesFail::PipeWritesFail() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ignored_ = sigaction(SIGPIPE, &ignore, &pipeBeforeFailing) == 0;
}

PipeWritesFail::~PipeWritesFail() {
  if (ignored_) sigaction(SIGPIPE, &pipeBeforeFailing, nullptr);
}

// Threads started from here on inherit the mask. A reader that goes away
// would end the program from whichever thread wrote last.
BreakWatch::BreakWatch() {
  sigset_t watched = watchedBreaks();
  active_ = pthread_sigmask(SIG_BLOCK, &watched, &maskBeforeWatch) == 0;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  pipeIgnored_ = sigaction(SIGPIPE, &ignore, &pipeBeforeWatch) == 0;
}

BreakWatch::~BreakWatch() {
  if (pipeIgnored_) sigaction(SIGPIPE, &pipeBeforeWatch, nullptr);
  if (active_) pthread_sigmask(SIG_SETMASK, &maskBeforeWatch, nullptr);
}

int BreakWatch::waitForBreak(int milliseconds) {
  sigset_t watched = watchedBreaks();
  timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  int sig = sigtimedwait(&watched, nullptr, &wait);
  return sig > 0 ? sig : 0;
}

// Meanwhile no thread can publish a file or start another under a removed name.
void BreakWatch::removeFilesInProgress() {
  CleanupGate::closeForGood();
  removePartialFilesAfterSignal();
}

void BreakWatch::endAs(int sig) {
  restoreTerminal();
  std::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  std::raise(sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  std::_Exit(128 + sig);
}

int addPartialFile(const char* path, int fd) {
  if (std::strlen(path) >= PARTIAL_PATH_SIZE) return -1;
  struct stat info {};
  bool identified = fd >= 0 && fstat(fd, &info) == 0;
  if (fd >= 0 && !identified) return -1;
  for (int slot = 0; slot < PARTIAL_SLOTS; ++slot) {
    int expected = 0;
    if (!partialState[slot].compare_exchange_strong(expected, 1)) continue;
    PartialFile& file = partialFiles[slot];
    std::strcpy(file.path, path);
    file.identified = identified;
    file.device = info.st_dev;
    file.inode = info.st_ino;
    partialState[slot].store(2);
    return slot;
  }
  return -1;
}

void dropPartialFile(int slot) {
  if (slot >= 0 && slot < PARTIAL_SLOTS) partialState[slot].store(0);
}

// Another run may have made a file of the same name since: only the very file
// recorded is removed.
void removePartialFilesAfterSignal() {
  for (int slot = 0; slot < PARTIAL_SLOTS; ++slot) {
    if (partialState[slot].load() != 2) continue;
    const PartialFile& file = partialFiles[slot];
    struct stat named;
    if (file.identified &&
        (lstat(file.path, &named) != 0 || named.st_dev != file.device || named.st_ino != file.inode)) {
      continue;
    }
    unlink(file.path);
  }
}

}  // namespace platform

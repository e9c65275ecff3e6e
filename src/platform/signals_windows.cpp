// What Ctrl-C, Ctrl-Break, closing the console window, logging off and shutting
// down do: one handler, on a thread that the system starts for it, restores
// the console, removes the files being made and ends the program.
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "platform/files.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/windows_files.h"

namespace platform {
namespace {

// Files being made: wide copies of their paths and the identities of the files
// made there, in memory that is never freed, each slot published only once it
// is whole. The lock keeps the main thread from adding or dropping a slot
// while the handler removes the files; the handler keeps it until the process
// has ended.
constexpr int PARTIAL_SLOTS = PARTIAL_FILE_SLOTS;
constexpr int PARTIAL_PATH_SIZE = 4096;
struct PartialFile {
  wchar_t path[PARTIAL_PATH_SIZE];
  bool known;  // identity was read when the slot was added; else the file goes by its name alone
  FileIdentity identity;
};
PartialFile partialFiles[PARTIAL_SLOTS];
std::atomic<int> partialState[PARTIAL_SLOTS];  // 0 free, 1 being filled, 2 in force
static_assert(std::atomic<int>::is_always_lock_free);
SRWLOCK partialLock = SRWLOCK_INIT;

// Held shared by every thread inside the gate; closed by taking it whole.
// Only the outermost of a thread's nested holds enters, as a thread may not
// take it twice.
SRWLOCK gateLock = SRWLOCK_INIT;
thread_local int blockedDepth = 0;  // each thread's own

// Set by the handler as it starts, for a key read that the break cut short.
HANDLE handlerStarted = nullptr;

// How long a key read cut short waits for the handler to start. The system
// starts it at once; this only bounds the wait where no handler comes.
constexpr DWORD HANDLER_START_WAIT_MS = 2000;

// Whether the file at path is the one made there; opened as itself, with the
// right to delete it, into handle. A file that another run made under the same
// name meanwhile is not.
bool openIfStillMade(const PartialFile& made, HANDLE& handle) {
  handle = CreateFileW(made.path, DELETE | FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FileIdentity now;
  if (!made.known || (readIdentity(handle, now) && now == made.identity)) return true;
  CloseHandle(handle);
  handle = INVALID_HANDLE_VALUE;
  return false;
}

// Restores the console, removes the files being made, then ends the program
// at once, with the status the system gives a program ended by a break.
// Nothing runs at exit, just as a signal ends a program elsewhere. The main
// thread runs on meanwhile: it is kept from moving on after a key read by
// awaitBreakHandler, and from adding or dropping a file being made by the
// lock. Should the end fail, the system's own handling ends the program.
BOOL WINAPI onBreak(DWORD) {
  if (handlerStarted != nullptr) SetEvent(handlerStarted);
  restoreTerminal();
  restoreConsoleOutput();
  removePartialFilesAfterSignal();
  if (!TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT)) return FALSE;
  return TRUE;  // not reached: the process has ended
}

extern "C" void restoreAtExit() {
  restoreTerminal();
  restoreConsoleOutput();
}

}  // namespace

// A program started with Ctrl-C ignored never sees it, and keeps it so.
void installBreakHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(restoreAtExit);
  // Without the event a key read cut short by a break waits the longest time
  // for the handler, which then still ends the program.
  handlerStarted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Without the handler a break ends the program as it would without us: the
  // copy being made stays behind, as after any other abrupt end.
  SetConsoleCtrlHandler(onBreak, TRUE);
}

void awaitBreakHandler() {
  if (handlerStarted == nullptr) {
    Sleep(HANDLER_START_WAIT_MS);
    return;
  }
  if (WaitForSingleObject(handlerStarted, HANDLER_START_WAIT_MS) == WAIT_OBJECT_0) Sleep(INFINITE);
}

int addPartialFile(const char* path, int fd) {
  AcquireSRWLockExclusive(&partialLock);
  int taken = -1;
  for (int slot = 0; slot < PARTIAL_SLOTS && taken < 0; ++slot) {
    int expected = 0;
    if (!partialState[slot].compare_exchange_strong(expected, 1)) continue;
    // Widened here, into the slot itself, so that the handler needs no memory.
    // A name that is too long, or none here, is removed on the program's own
    // ways out only.
    PartialFile& made = partialFiles[slot];
    int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, made.path, PARTIAL_PATH_SIZE);
    if (length <= 0) {
      partialState[slot].store(0);
      break;
    }
    // The file open as fd is the one made; without one, the file at the path.
    if (fd >= 0) {
      HANDLE open = handleOf(fd);
      made.known = open != INVALID_HANDLE_VALUE && readIdentity(open, made.identity);
    } else {
      HANDLE handle = CreateFileW(made.path, FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      made.known = handle != INVALID_HANDLE_VALUE && readIdentity(handle, made.identity);
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    partialState[slot].store(2);
    taken = slot;
  }
  ReleaseSRWLockExclusive(&partialLock);
  return taken;
}

void CleanupGate::enter() { AcquireSRWLockShared(&gateLock); }

void CleanupGate::leave() { ReleaseSRWLockShared(&gateLock); }

// Never given back: the break's handler ends the process next.
void CleanupGate::closeForGood() { AcquireSRWLockExclusive(&gateLock); }

// The break's own thread waits at the gate until the moment is whole.
EndingSignalsBlocked::EndingSignalsBlocked() {
  if (blockedDepth++ == 0) CleanupGate::enter();
}

EndingSignalsBlocked::~EndingSignalsBlocked() {
  if (--blockedDepth == 0) CleanupGate::leave();
}

void dropPartialFile(int slot) {
  if (slot < 0 || slot >= PARTIAL_SLOTS) return;
  AcquireSRWLockExclusive(&partialLock);
  partialState[slot].store(0);
  ReleaseSRWLockExclusive(&partialLock);
}

// The gate and the slots' lock are taken and never given back: the caller
// ends the process next, and meanwhile no thread can drop a file or start
// another. A
// file still open on the main thread goes thanks to the delete share, and
// vanishes once the process ends; one already moved onto its name is no
// longer at the path, and another run's file there is not this run's. Nothing
// is left to tell a failure to.
void removePartialFilesAfterSignal() {
  CleanupGate::closeForGood();
  AcquireSRWLockExclusive(&partialLock);
  for (int slot = 0; slot < PARTIAL_SLOTS; ++slot) {
    if (partialState[slot].load() != 2) continue;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (!openIfStillMade(partialFiles[slot], handle)) continue;
    markForDeletion(handle);
    CloseHandle(handle);
  }
}

// A reader that goes away fails the write here already.
PipeWritesFail::PipeWritesFail() = default;
PipeWritesFail::~PipeWritesFail() = default;

// What the watch means here is signals.h's.
BreakWatch::BreakWatch() = default;
BreakWatch::~BreakWatch() = default;

int BreakWatch::waitForBreak(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
  return 0;
}

void BreakWatch::removeFilesInProgress() { removePartialFilesAfterSignal(); }

void BreakWatch::endAs(int) {
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  std::_Exit(3);
}

}  // namespace platform

// Single keys from the Windows console, and its modes put back.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/streams.h"
#include "platform/terminal.h"
#include "platform/windows_errors.h"
#include "platform/windows_files.h"

namespace platform {
namespace {

// The one place that knows which console modes were changed and how to undo
// them. The break handler runs on a thread of its own, hence atomics.
std::atomic<HANDLE> rawHandle{nullptr};
std::atomic<DWORD> savedInputMode{0};
std::atomic<bool> rawOn{false};  // the console's input is in raw keys now

std::atomic<HANDLE> sequencesHandle{nullptr};  // the output given escape sequences
std::atomic<DWORD> savedOutputMode{0};
std::atomic<bool> sequencesOn{false};

// The console's end-of-file key, Ctrl-Z, as it arrives without line editing.
constexpr wchar_t END_OF_FILE_KEY = 0x1A;

bool consoleMode(HANDLE handle, DWORD& mode) {
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

// A failure leaves it marked, so that the exit hook tries again.
void restoreConsoleOutput() {
  if (!sequencesOn.exchange(false)) return;
  if (!SetConsoleMode(sequencesHandle.load(), savedOutputMode.load())) sequencesOn = true;
}

bool isTerminal(int fd) {
  DWORD mode = 0;
  return consoleMode(handleOf(fd), mode);
}

RawKeys::RawKeys(int fd) : fd_(fd), active_(false) {
  HANDLE handle = handleOf(fd);
  DWORD mode = 0;
  if (!consoleMode(handle, mode)) return;
  installBreakHandlers();
  savedInputMode = mode;
  rawHandle = handle;
  // No echo: the program shows the accepted letter itself. No line editing: a
  // key arrives without Enter. Processed input stays on, so that Ctrl-C and
  // Ctrl-Break still break off.
  if (!SetConsoleMode(handle, mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT))) return;
  rawOn = true;
  // What was typed before the question was shown is no answer. Should the
  // discard fail, those keys merely count.
  FlushConsoleInputBuffer(handle);
  active_ = true;
}

RawKeys::~RawKeys() { restoreTerminal(); }

int RawKeys::readKey() {
  HANDLE handle = handleOf(fd_);
  for (;;) {
    wchar_t key = 0;
    DWORD count = 0;
    if (!ReadConsoleW(handle, &key, 1, &count, nullptr)) {
      DWORD code = GetLastError();
      if (code == ERROR_OPERATION_ABORTED) continue;  // interrupted, as by a signal elsewhere
      errno = errnoFromWin32(code);
      return KEY_ERROR;
    }
    if (count == 0) {
      // A break cut the read short: nothing goes on here until its handler
      // has ended the program. A break that this program ignores is no key.
      awaitBreakHandler();
      continue;
    }
    if (key == END_OF_FILE_KEY) return KEY_END;
    return key;
  }
}

// Putting the mode back discards nothing, so the Enter typed after the key is
// still there for the line read that follows. A failure leaves it marked raw,
// so that the exit hook tries again.
void restoreTerminal() {
  if (!rawOn.exchange(false)) return;
  if (!SetConsoleMode(rawHandle.load(), savedInputMode.load())) rawOn = true;
}

bool prepareConsole(int fd) {
  HANDLE handle = handleOf(fd);
  DWORD mode = 0;
  if (!consoleMode(handle, mode)) return true;  // a pipe or a file takes the bytes as they are
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  // Consoles before Windows 10 do not know the mode and refuse it.
  if (!SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return false;
  if (!sequencesOn) {
    installBreakHandlers();
    sequencesHandle = handle;
    savedOutputMode = mode;
    sequencesOn = true;
  }
  return true;
}

int clearConsole(int fd) {
  HANDLE handle = handleOf(fd);
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!GetConsoleScreenBufferInfo(handle, &screen)) return lastErrno();
  DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
  COORD home{0, 0};
  DWORD written = 0;
  // Blanks in the current colours over the whole buffer, then the cursor home.
  if (!FillConsoleOutputCharacterW(handle, L' ', cells, home, &written) ||
      !FillConsoleOutputAttribute(handle, screen.wAttributes, cells, home, &written) ||
      !SetConsoleCursorPosition(handle, home)) {
    return lastErrno();
  }
  return 0;
}

}  // namespace platform

namespace platform {

namespace {

// No stream in memory here: a temporary file, removed when closed. Its name
// is made by the system, which no other thread or process is given; the C
// runtime's own tmpfile is not safe to call from several threads.
std::FILE* temporaryStream() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"sc1", 0, name) == 0) {
    errno = EIO;
    return nullptr;
  }
  std::FILE* file = _wfopen(name, L"w+bTD");
  if (file == nullptr) DeleteFileW(name);
  return file;
}

}  // namespace

Gathered::~Gathered() {
  if (file_ != nullptr) std::fclose(file_);
}

Gathered::Gathered(Gathered&& other) noexcept : text_(std::move(other.text_)), fd_(other.fd_), file_(other.file_) {
  other.fd_ = -1;
  other.file_ = nullptr;
}

Gathered& Gathered::operator=(Gathered&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) std::fclose(file_);
    text_ = std::move(other.text_);
    fd_ = other.fd_;
    file_ = other.file_;
    other.fd_ = -1;
    other.file_ = nullptr;
  }
  return *this;
}

bool Gathered::readBack(const std::function<void(const char* data, size_t size)>& sink) const {
  if (file_ == nullptr) return true;
  std::rewind(file_);
  static constexpr size_t PIECE = 64 * 1024;
  std::string piece(PIECE, '\0');
  for (;;) {
    size_t got = std::fread(piece.data(), 1, PIECE, file_);
    if (got > 0) sink(piece.data(), got);
    if (got < PIECE) break;
  }
  bool read = std::ferror(file_) == 0;
  if (!read && errno == 0) errno = EIO;
  return read;
}

GatheredStream::GatheredStream() { file_ = temporaryStream(); }

GatheredStream::~GatheredStream() {
  if (file_ != nullptr) std::fclose(file_);
}

// The file itself is handed over, and a new one gathers.
bool GatheredStream::take(Gathered& taken) {
  taken = Gathered();
  if (file_ == nullptr) return false;
  bool kept = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  int error = errno;
  taken.file_ = file_;
  file_ = temporaryStream();
  if (!kept) {
    taken = Gathered();
    errno = error != 0 ? error : EIO;
  }
  return kept;
}

}  // namespace platform

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/streams.h"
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

void applyRaw(int when) {
  if (tcsetattr(rawFd, when, &rawSettings) == 0) rawOn = 1;
}

// TCSANOW, not TCSAFLUSH: the Enter after the key must still be there.
void putBackSettings() {
  if (!rawOn) return;
  rawOn = 0;
  tcsetattr(rawFd, TCSANOW, &savedSettings);
}

}  // namespace

bool isTerminal(int fd) { return isatty(fd) == 1; }

void releaseTerminalForStop() { putBackSettings(); }

void retakeTerminalAfterContinue() {
  if (rawWanted && !rawOn) applyRaw(TCSANOW);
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

namespace platform {

// tmpfile() makes its file without a name where the system can (O_TMPFILE),
// and else removes the name at once.
GatheredStream::GatheredStream() { file_ = std::tmpfile(); }

GatheredStream::~GatheredStream() {
  if (file_ != nullptr) std::fclose(file_);
}

bool GatheredStream::readBack(const std::function<void(const char* data, size_t size)>& sink) {
  if (file_ == nullptr || std::fflush(file_) != 0) return false;
  std::rewind(file_);
  static constexpr size_t PIECE = 64 * 1024;
  std::string piece(PIECE, '\0');
  for (;;) {
    size_t got = std::fread(piece.data(), 1, PIECE, file_);
    if (got > 0) sink(piece.data(), got);
    if (got < PIECE) break;
  }
  bool read = std::ferror(file_) == 0;
  std::rewind(file_);
  if (!read && errno == 0) errno = EIO;
  return read;
}

bool GatheredStream::take(std::string& text) {
  text.clear();
  return readBack([&](const char* data, size_t size) { text.append(data, size); });
}

}  // namespace platform

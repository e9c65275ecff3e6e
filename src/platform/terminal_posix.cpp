#include <fcntl.h>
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

// What is gathered stays in memory up to this; past it, all of it goes to a
// temporary file.
constexpr size_t KEPT_IN_MEMORY = 4096;
constexpr size_t PIECE = 64 * 1024;

namespace {

int writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t wrote = write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return 0;
}

// A file that has no name: made so where the file system can (tmpfile() asks
// for O_TMPFILE), else its name removed at once.
int unnamedFile(int& error) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    error = errno;
    return -1;
  }
  int fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 3);
  error = fd < 0 ? errno : 0;
  std::fclose(file);
  return fd;
}

}  // namespace

// The stream's writes, through its buffer, land here.
struct GatheredWriter {
  static ssize_t write(void* cookie, const char* data, size_t size) {
    auto* stream = static_cast<GatheredStream*>(cookie);
    Gathered& gathering = stream->gathering_;
    if (stream->error_ != 0) {
      errno = stream->error_;
      return -1;
    }
    if (gathering.fd_ < 0 && gathering.text_.size() + size <= KEPT_IN_MEMORY) {
      gathering.text_.append(data, size);
      return static_cast<ssize_t>(size);
    }
    int error = 0;
    if (gathering.fd_ < 0) {
      gathering.fd_ = unnamedFile(error);
      if (gathering.fd_ >= 0) {
        error = writeAll(gathering.fd_, gathering.text_.data(), gathering.text_.size());
        std::string().swap(gathering.text_);
      }
    }
    if (error == 0) error = writeAll(gathering.fd_, data, size);
    if (error != 0) {
      stream->error_ = error;
      errno = error;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }
};

Gathered::~Gathered() {
  if (fd_ >= 0) close(fd_);
}

Gathered::Gathered(Gathered&& other) noexcept : text_(std::move(other.text_)), fd_(other.fd_), file_(other.file_) {
  other.fd_ = -1;
  other.file_ = nullptr;
}

Gathered& Gathered::operator=(Gathered&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    text_ = std::move(other.text_);
    fd_ = other.fd_;
    file_ = other.file_;
    other.fd_ = -1;
    other.file_ = nullptr;
  }
  return *this;
}

bool Gathered::readBack(const std::function<void(const char* data, size_t size)>& sink) const {
  if (fd_ < 0) {
    if (!text_.empty()) sink(text_.data(), text_.size());
    return true;
  }
  std::string piece(PIECE, '\0');
  for (off_t at = 0;;) {
    ssize_t got = pread(fd_, piece.data(), PIECE, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    sink(piece.data(), static_cast<size_t>(got));
    at += got;
  }
}

GatheredStream::GatheredStream() {
  cookie_io_functions_t functions{nullptr, &GatheredWriter::write, nullptr, nullptr};
  file_ = fopencookie(this, "w", functions);
}

GatheredStream::~GatheredStream() {
  if (file_ != nullptr) std::fclose(file_);
}

bool GatheredStream::take(Gathered& taken) {
  bool kept = file_ != nullptr && std::fflush(file_) == 0 && error_ == 0;
  int error = error_ != 0 ? error_ : errno;
  if (file_ != nullptr) std::clearerr(file_);
  taken = std::move(gathering_);
  gathering_ = Gathered();
  error_ = 0;
  if (!kept) {
    taken = Gathered();
    errno = error != 0 ? error : EIO;
  }
  return kept;
}

}  // namespace platform

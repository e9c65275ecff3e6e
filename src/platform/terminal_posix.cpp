#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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
// temporary file, which the stream's later takes share: each take keeps its
// own descriptor of it and its part, given back to the disk when told. A
// temporary file made for each take cost more than the take's own work.
constexpr size_t KEPT_IN_MEMORY = 4096;
constexpr size_t PIECE = 64 * 1024;
// Past this much written to one temporary file, the next take starts another;
// the last descriptor of the old one gives it back.
constexpr size_t SPILL_FILE_BYTES = size_t{64} * 1024 * 1024;

namespace {

int writeAllAt(int fd, const char* data, size_t size, size_t from) {
  auto at = static_cast<off_t>(from);
  while (size > 0) {
    ssize_t wrote = pwrite(fd, data, size, at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    data += wrote;
    at += wrote;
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

// The disk space of a part told. A failure loses nothing, so it is let be:
// where the file system cannot give a part's space back alone, it goes with
// the file.
void releasePart(int fd, off_t from, size_t size) {
#ifdef __linux__
  if (size == 0) return;
  if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from, static_cast<off_t>(size)) != 0) return;
#else
  (void)fd, (void)from, (void)size;
#endif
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
    if (gathering.fd_ < 0) error = startPart(*stream);
    if (error == 0) error = append(*stream, gathering.text_.data(), gathering.text_.size());
    if (error == 0) {
      std::string().swap(gathering.text_);
      error = append(*stream, data, size);
    }
    if (error != 0) {
      stream->error_ = error;
      errno = error;
      return -1;
    }
    return static_cast<ssize_t>(size);
  }

  // The gathering's own descriptor of the stream's file, and its part from
  // the file's end on.
  static int startPart(GatheredStream& stream) {
    int error = 0;
    if (stream.spill_ >= 0 && stream.spillEnd_ >= SPILL_FILE_BYTES) {
      close(stream.spill_);
      stream.spill_ = -1;
    }
    if (stream.spill_ < 0) {
      stream.spill_ = unnamedFile(error);
      if (stream.spill_ < 0) return error;
      stream.spillEnd_ = 0;
    }
    int fd = fcntl(stream.spill_, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return errno;
    stream.gathering_.fd_ = fd;
    stream.gathering_.from_ = stream.spillEnd_;
    stream.gathering_.size_ = 0;
    return 0;
  }

  static int append(GatheredStream& stream, const char* data, size_t size) {
    if (size == 0) return 0;
    Gathered& gathering = stream.gathering_;
    int error = writeAllAt(gathering.fd_, data, size, stream.spillEnd_);
    if (error != 0) return error;
    stream.spillEnd_ += size;
    gathering.size_ += size;
    return 0;
  }

  static void drop(Gathered& gathered) {
    if (gathered.fd_ < 0) return;
    releasePart(gathered.fd_, static_cast<off_t>(gathered.from_), gathered.size_);
    close(gathered.fd_);
    gathered.fd_ = -1;
  }
};

Gathered::~Gathered() { GatheredWriter::drop(*this); }

Gathered::Gathered(Gathered&& other) noexcept
    : text_(std::move(other.text_)), fd_(other.fd_), file_(other.file_), from_(other.from_), size_(other.size_) {
  other.fd_ = -1;
  other.file_ = nullptr;
}

Gathered& Gathered::operator=(Gathered&& other) noexcept {
  if (this != &other) {
    GatheredWriter::drop(*this);
    text_ = std::move(other.text_);
    fd_ = other.fd_;
    file_ = other.file_;
    from_ = other.from_;
    size_ = other.size_;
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
  std::string piece(std::min(PIECE, size_), '\0');
  for (size_t done = 0; done < size_;) {
    ssize_t got = pread(fd_, piece.data(), std::min(piece.size(), size_ - done), static_cast<off_t>(from_ + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) {
      errno = EIO;  // shorter than what was written to it
      return false;
    }
    sink(piece.data(), static_cast<size_t>(got));
    done += static_cast<size_t>(got);
  }
  return true;
}

GatheredStream::GatheredStream() {
  cookie_io_functions_t functions{nullptr, &GatheredWriter::write, nullptr, nullptr};
  file_ = fopencookie(this, "w", functions);
}

GatheredStream::~GatheredStream() {
  if (file_ != nullptr) std::fclose(file_);
  if (spill_ >= 0) close(spill_);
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

#include "scenery/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace scenery {

const char* describe(IoStatus status) {
  if (status.errorNumber == 0) return "the file ended too early";
  return platform::describeError(status.errorNumber);
}

IoStatus readFully(std::FILE* stream, void* data, size_t size) {
  errno = 0;
  size_t got = std::fread(data, 1, size, stream);
  if (got == size) return {true, 0};
  // At end of file fread reports no error and errno says nothing about it.
  return {false, std::ferror(stream) ? errno : 0};
}

IoStatus writeFully(std::FILE* stream, const void* data, size_t size) {
  if (std::fwrite(data, 1, size, stream) != size) return {false, errno};
  if (std::fflush(stream) != 0) return {false, errno};
  return {true, 0};
}

namespace {

constexpr size_t COPY_BLOCK_SIZE = 256 * 1024;
// Large, so that a copy takes few calls, yet each ends soon enough for a break.
constexpr int64_t KERNEL_COPY_RANGE = 64 * 1024 * 1024;

CopyStatus copyByReadAndWrite(int from, int to) {
  BlockBuffer block(COPY_BLOCK_SIZE);
  for (;;) {
    int error = 0;
    int64_t got = platform::readNext(from, block.data(), block.size(), error);
    if (got < 0) return {false, true, error};
    if (got == 0) return {true, false, 0};
    if (int failed = platform::writeNext(to, block.data(), static_cast<size_t>(got))) return {false, false, failed};
  }
}

}  // namespace

CopyStatus copyFile(int from, int to) {
  // The kernel's error is not kept: its failures are met again below, on the
  // side they belong to, and "cannot copy" needs nothing more.
  int error = 0;
  int64_t copied = 0;
  do {
    copied = platform::copyInKernel(from, to, KERNEL_COPY_RANGE, error);
  } while (copied > 0);
  // Reading and writing go on from where the kernel stopped: over the whole file
  // where it cannot copy; where it failed, over the range it failed on and the
  // rest, so that the failure is told as the read's or the write's, which the
  // kernel's error cannot say; after its end of the file, one read confirms it.
  return copyByReadAndWrite(from, to);
}

BlockBuffer::BlockBuffer(size_t size) : size_(size), bytes_(static_cast<uint8_t*>(::operator new[](size, ALIGNMENT))) {}

WindowedReader::WindowedReader(std::FILE* stream) : descriptor_(fileno(stream)), window_(WINDOW_SIZE) {}

IoStatus WindowedReader::view(off_t position, size_t size, const uint8_t*& bytes, size_t readAhead) {
  auto inWindow = [&] { return position >= start_ && static_cast<size_t>(position - start_) + size <= filled_; };
  if (!inWindow()) {
    // Known to lie past the end: no read could bring those bytes.
    if (reachesEnd_ && position >= start_) return {false, 0};
    IoStatus status = refill(position, size, readAhead);
    if (!status.ok) return status;
    if (!inWindow()) return {false, 0};
  }
  bytes = window_.data() + (position - start_);
  return {true, 0};
}

IoStatus WindowedReader::refill(off_t position, size_t needed, size_t readAhead) {
  size_t wanted = std::min(window_.size(), std::max(needed, readAhead));
  start_ = position;
  filled_ = 0;
  reachesEnd_ = false;
  // Only the bytes needed are waited for; a short read beyond them is kept as it is.
  while (filled_ < needed) {
    int error = 0;
    int64_t n = platform::readAt(descriptor_, position + static_cast<off_t>(filled_), window_.data() + filled_,
                                 wanted - filled_, error);
    if (n < 0) {
      filled_ = 0;  // a failed refill leaves nothing that could be taken for the file's bytes
      return {false, error};
    }
    if (n == 0) {
      reachesEnd_ = true;
      break;
    }
    filled_ += static_cast<size_t>(n);
  }
  return {true, 0};
}

}  // namespace scenery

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

namespace {

// Patched bytes are read and written in blocks of this alignment, and blocks
// that lie close together in one call, up to the chunk size.
constexpr int64_t PATCH_BLOCK_SIZE = 64 * 1024;
constexpr int64_t PATCH_CHUNK_SIZE = 1024 * 1024;

int64_t blockStart(int64_t at) { return at / PATCH_BLOCK_SIZE * PATCH_BLOCK_SIZE; }
int64_t blockEnd(const BytePatch& patch) { return blockStart(patch.at + patch.size - 1) + PATCH_BLOCK_SIZE; }

// Copies size bytes, or up to the end of from, by the kernel where it can.
// copied says how many.
CopyStatus copyStretch(int from, int to, int64_t size, BlockBuffer& block, int64_t& copied) {
  copied = 0;
  while (copied < size) {
    int error = 0;
    int64_t n = platform::copyInKernel(from, to, std::min(size - copied, KERNEL_COPY_RANGE), error);
    if (n == 0) return {true, false, 0};
    if (n < 0) break;  // the rest by read and write, which tells a failure as its side's
    copied += n;
  }
  while (copied < size) {
    int error = 0;
    size_t wanted = static_cast<size_t>(std::min<int64_t>(size - copied, static_cast<int64_t>(block.size())));
    int64_t got = platform::readNext(from, block.data(), wanted, error);
    if (got < 0) return {false, true, error};
    if (got == 0) break;
    if (int failed = platform::writeNext(to, block.data(), static_cast<size_t>(got))) return {false, false, failed};
    copied += got;
  }
  return {true, false, 0};
}

// Patches at least this far apart on the average are written one by one after
// a copy by the kernel: there, reading and writing every byte through the
// process costs more than the calls for each patch (measured on files whose
// every record changes: one pass wins at 8 KiB a record, loses at 32 KiB).
constexpr int64_t SPARSE_PATCH_SPACING = 16 * 1024;

// Patches close together count as one place where the file changes.
size_t placesChanged(const std::vector<BytePatch>& patches) {
  size_t places = 0;
  int64_t end = -1;
  for (const BytePatch& patch : patches) {
    if (patch.at > end + 64) ++places;
    end = std::max(end, patch.at + patch.size);
  }
  return places;
}

// Patches this close together are written in one call, the bytes between them
// read back from the copy first: two calls for a record's fields, not one a field.
constexpr int64_t PATCH_GROUP_SPAN = 64;

CopyStatus copyThenPatch(int from, int to, const std::vector<BytePatch>& patches) {
  CopyStatus copied = copyFile(from, to);
  if (!copied.ok) return copied;
  int error = 0;
  int64_t size = platform::fileSize(to, error);
  if (size < 0) return {false, false, error};
  uint8_t span[PATCH_GROUP_SPAN + sizeof(BytePatch::bytes)];
  for (size_t first = 0; first < patches.size();) {
    int64_t start = patches[first].at;
    int64_t end = start + patches[first].size;
    size_t next = first + 1;
    while (next < patches.size() && patches[next].at + patches[next].size - start <= PATCH_GROUP_SPAN) {
      end = std::max(end, patches[next].at + static_cast<int64_t>(patches[next].size));
      ++next;
    }
    if (end > size) break;  // the file ends first: nothing more to patch
    size_t length = static_cast<size_t>(end - start);
    if (next > first + 1) {
      int64_t got = platform::readAt(to, start, span, length, error);
      if (got < 0) return {false, false, error};
      if (static_cast<size_t>(got) != length) return {false, false, EIO};
    }
    for (size_t i = first; i < next; ++i) {
      std::memcpy(span + (patches[i].at - start), patches[i].bytes, patches[i].size);
    }
    if (int failed = platform::writeAt(to, start, span, length)) return {false, false, failed};
    first = next;
  }
  return {true, false, 0};
}

}  // namespace

CopyStatus copyPatched(int from, int to, const std::vector<BytePatch>& patches) {
  int sizeError = 0;
  int64_t size = platform::fileSize(from, sizeError);
  size_t places = placesChanged(patches);
  if (places > 0 && size > 0 && size / static_cast<int64_t>(places) >= SPARSE_PATCH_SPACING) {
    return copyThenPatch(from, to, patches);
  }
  BlockBuffer block(static_cast<size_t>(PATCH_CHUNK_SIZE));
  int64_t position = 0;
  for (size_t first = 0; first < patches.size();) {
    int64_t start = std::max(position, blockStart(patches[first].at));
    int64_t copied = 0;
    CopyStatus stretch = copyStretch(from, to, start - position, block, copied);
    if (!stretch.ok) return stretch;
    position += copied;
    if (position < start) return {true, false, 0};  // the file ends before the patches: nothing more to patch
    int64_t end = blockEnd(patches[first]);
    size_t next = first + 1;
    while (next < patches.size() && blockStart(patches[next].at) <= end &&
           blockEnd(patches[next]) - start <= PATCH_CHUNK_SIZE) {
      end = std::max(end, blockEnd(patches[next]));
      ++next;
    }
    size_t wanted = static_cast<size_t>(end - start);
    size_t got = 0;
    while (got < wanted) {
      int error = 0;
      int64_t n = platform::readNext(from, block.data() + got, wanted - got, error);
      if (n < 0) return {false, true, error};
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    for (size_t i = first; i < next; ++i) {
      for (size_t byte = 0; byte < patches[i].size; ++byte) {
        int64_t at = patches[i].at + static_cast<int64_t>(byte) - start;
        if (at < static_cast<int64_t>(got)) block.data()[at] = patches[i].bytes[byte];
      }
    }
    if (int failed = platform::writeNext(to, block.data(), got)) return {false, false, failed};
    position += static_cast<int64_t>(got);
    if (got < wanted) return {true, false, 0};
    first = next;
  }
  return copyFile(from, to);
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

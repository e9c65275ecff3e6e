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

}  // namespace

namespace {

// Patched bytes are read and written from a start of this alignment, a chunk
// at a time.
constexpr int64_t PATCH_BLOCK_SIZE = 64 * 1024;
constexpr int64_t PATCH_CHUNK_SIZE = 1024 * 1024;

int64_t blockStart(int64_t at) { return at / PATCH_BLOCK_SIZE * PATCH_BLOCK_SIZE; }

// The one-pass copy's output. Each block is sent on to the disk as soon as it
// is written, without waiting for it: the disk writes while the next blocks are
// read and patched, and the flush that follows has next to nothing left to do.
// (Writes past the system's cache measured slower: each waits for the disk.)
// Far enough behind, the written bytes are let go from the cache.
class OutputWriter {
 public:
  // sending: each block is sent on to the disk as it is written.
  OutputWriter(int to, bool sending);
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  int fd() const { return to_; }
  // Writes size bytes from data at to's position.
  int write(const uint8_t* data, size_t size);
  // Takes note of size bytes written there by the kernel's copy.
  int copied(int64_t size);
  // Moves to's position over a hole of size bytes, which nothing writes.
  int skip(int64_t size);
  // From now on what is written waits to be sent on until send(), so that
  // bytes written over it first go to the disk with it, not after it.
  void hold() { held_ = true; }
  // Sends on what was written since the last send.
  int send();

 private:
  int to_;
  bool sending_ = false;
  bool held_ = false;
  int64_t position_ = 0;  // to's
  int64_t sent_ = 0;      // up to where what was written is sent on
  int64_t released_ = 0;  // up to where the cache may drop what was written
};

// How far behind the writing the written bytes are waited for and dropped
// from the cache: far enough that the disk is seldom waited for. The pages
// dropped are the next ones written, where a large file would otherwise take
// new memory for each (in place at 1 GiB: 0.9 to 1.1 s against 2.1 to 2.6).
constexpr int64_t RELEASE_LAG = 8 * 1024 * 1024;

OutputWriter::OutputWriter(int to, bool sending) : to_(to) {
  if (!sending) return;
  int error = 0;
  int64_t at = platform::seekBy(to, 0, error);
  if (at < 0) return;  // left to the flush
  sending_ = true;
  position_ = at;
  sent_ = at;
  released_ = at;
}

int OutputWriter::copied(int64_t size) {
  position_ += size;
  if (held_) return 0;
  return send();
}

int OutputWriter::send() {
  int64_t at = sent_;
  sent_ = position_;
  if (!sending_ || sent_ == at) return 0;
  int error = platform::startWriteback(to_, at, sent_ - at);
  if (error == ENOTSUP) {
    sending_ = false;  // left to the flush
    return 0;
  }
  if (error != 0) return error;
  if (position_ - released_ >= 2 * RELEASE_LAG) {
    int64_t end = position_ - RELEASE_LAG;
    error = platform::releaseWritten(to_, released_, end - released_);
    if (error == ENOTSUP) return 0;
    released_ = end;
  }
  return error;
}

int OutputWriter::skip(int64_t size) {
  int error = 0;
  if (platform::seekBy(to_, size, error) < 0) return error;
  position_ += size;
  if (!held_) sent_ = position_;  // nothing of a hole to send
  return 0;
}

int OutputWriter::write(const uint8_t* data, size_t size) {
  if (int failed = platform::writeNext(to_, data, size)) return failed;
  return copied(static_cast<int64_t>(size));
}

// Reads up to size bytes at from's position, fewer only at the end of the file.
CopyStatus readBlock(int from, uint8_t* data, size_t size, size_t& got) {
  got = 0;
  while (got < size) {
    int error = 0;
    int64_t n = platform::readNext(from, data + got, size - got, error);
    if (n < 0) return {false, true, error};
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return {true, false, 0};
}

// Copies size bytes of data, or up to the end of from, by the kernel where it
// can. copied says how many.
CopyStatus copyData(int from, OutputWriter& out, int64_t size, BlockBuffer& block, int64_t& copied) {
  copied = 0;
  while (copied < size) {
    int error = 0;
    int64_t n = platform::copyInKernel(from, out.fd(), std::min(size - copied, KERNEL_COPY_RANGE), error);
    if (n == 0) return {true, false, 0};
    if (n < 0) break;  // the rest by read and write, which tells a failure as its side's
    copied += n;
    if (int failed = out.copied(n)) return {false, false, failed};
  }
  while (copied < size) {
    size_t wanted = static_cast<size_t>(std::min<int64_t>(size - copied, static_cast<int64_t>(block.size())));
    size_t got = 0;
    CopyStatus read = readBlock(from, block.data(), wanted, got);
    if (!read.ok) return read;
    if (got == 0) break;
    if (int failed = out.write(block.data(), got)) return {false, false, failed};
    copied += static_cast<int64_t>(got);
    if (got < wanted) break;
  }
  return {true, false, 0};
}

// Copies size bytes from from's position on, or up to its end, a stretch of
// data at a time: a hole is passed over on both sides, so that the copy has
// it too (the kernel's copy fills them). copied says how many, holes counted.
CopyStatus copyStretch(int from, OutputWriter& out, int64_t size, BlockBuffer& block, int64_t& copied) {
  copied = 0;
  int error = 0;
  int64_t at = platform::seekBy(from, 0, error);
  if (at < 0) return {false, true, error};
  while (copied < size) {
    int64_t dataStart = 0;
    int64_t dataEnd = 0;
    if (int failed = platform::dataAround(from, at, dataStart, dataEnd)) return {false, true, failed};
    int64_t hole = std::min(dataStart - at, size - copied);
    if (hole > 0) {
      if (platform::seekBy(from, hole, error) < 0) return {false, true, error};
      if (int failed = out.skip(hole)) return {false, false, failed};
      at += hole;
      copied += hole;
      // A hole that ends the file: the copy ends as long.
      if (dataStart == dataEnd && at == dataStart) {
        if (int failed = platform::resizeFile(out.fd(), at)) return {false, false, failed};
      }
      continue;
    }
    // At the end of the file as its holes tell it, one read confirms the end.
    int64_t wanted = std::max<int64_t>(std::min(dataEnd - at, size - copied), 1);
    int64_t got = 0;
    CopyStatus data = copyData(from, out, wanted, block, got);
    if (!data.ok) return data;
    at += got;
    copied += got;
    if (got < wanted) break;
  }
  return {true, false, 0};
}

}  // namespace

CopyStatus copyFile(int from, int to) {
  BlockBuffer block(COPY_BLOCK_SIZE);
  OutputWriter out(to, false);
  int64_t copied = 0;
  return copyStretch(from, out, INT64_MAX, block, copied);
}

namespace {

// Patches a chunk or more apart on the average are written one by one after a
// copy by the kernel, which some file systems make without copying: there
// each chunk would be read and written through the process for a patch or
// two. Closer, the one pass wins (measured, its blocks sent on to the disk as
// they are written: 0.68 s against 1.15 at 32 KiB a changed record of 1 GiB,
// 0.24 against 0.28 at 384 KiB between changes of 256 MiB).
constexpr int64_t SPARSE_PATCH_SPACING = PATCH_CHUNK_SIZE;

// A source read one patch ahead.
class Lookahead {
 public:
  explicit Lookahead(PatchSource& source) : source_(source) { advance(); }
  bool more() const { return more_; }
  const BytePatch& peek() const { return patch_; }
  BytePatch take() {
    BytePatch taken = patch_;
    advance();
    return taken;
  }

 private:
  void advance() { more_ = source_.next(patch_); }

  PatchSource& source_;
  BytePatch patch_{};
  bool more_ = false;
};

// Patches this close together are written in one call, the bytes between them
// read from the input first: two calls for a record's fields, not one a field.
// The input's pages are those the walk read; the copy's, where the kernel
// made it by sharing, are on the disk alone.
constexpr int64_t PATCH_GROUP_SPAN = 64;

CopyStatus copyThenPatch(int from, int to, PatchSource& source) {
  CopyStatus copied = copyFile(from, to);
  if (!copied.ok) return copied;
  int error = 0;
  int64_t size = platform::fileSize(to, error);
  if (size < 0) return {false, false, error};
  uint8_t span[PATCH_GROUP_SPAN + sizeof(BytePatch::bytes)];
  Lookahead patches(source);
  auto inGroup = [&](int64_t start) {
    return patches.more() && patches.peek().at + patches.peek().size - start <= PATCH_GROUP_SPAN;
  };
  while (patches.more()) {
    BytePatch first = patches.take();
    int64_t start = first.at;
    int64_t end = start + first.size;
    if (end > size) break;  // the file ends first: nothing more to patch
    if (inGroup(start)) {
      size_t length = static_cast<size_t>(std::min<int64_t>(size - start, sizeof span));
      int64_t got = platform::readAt(from, start, span, length, error);
      if (got < 0) return {false, true, error};
      if (static_cast<size_t>(got) != length) break;  // the input is shorter: its version tells it changed
    }
    std::memcpy(span, first.bytes, first.size);
    while (inGroup(start) && patches.peek().at + patches.peek().size <= size) {
      BytePatch patch = patches.take();
      std::memcpy(span + (patch.at - start), patch.bytes, patch.size);
      end = std::max(end, patch.at + static_cast<int64_t>(patch.size));
    }
    if (int failed = platform::writeAt(to, start, span, static_cast<size_t>(end - start)))
      return {false, false, failed};
  }
  return {true, false, 0};
}

}  // namespace

bool ListedPatches::next(BytePatch& patch) {
  if (next_ == patches_.size()) return false;
  patch = patches_[next_++];
  return true;
}

namespace {

// The patched stretches read and written a chunk at a time, from the first
// patch's block on.
CopyStatus copyDense(int from, OutputWriter& out, Lookahead& patches) {
  BlockBuffer block(static_cast<size_t>(PATCH_CHUNK_SIZE));
  int64_t position = 0;
  while (patches.more()) {
    int64_t start = std::max(position, blockStart(patches.peek().at));
    int64_t copied = 0;
    CopyStatus stretch = copyStretch(from, out, start - position, block, copied);
    if (!stretch.ok) return stretch;
    position += copied;
    if (position < start) return {true, false, 0};  // the file ends before the patches: nothing more to patch
    // A whole chunk from the first patch's block on: the bytes after the last
    // patch in it are copied through it too, which costs less than finding
    // where the patches thin out. It ends where a hole begins, which is left
    // a hole.
    int64_t dataStart = 0;
    int64_t dataEnd = 0;
    if (int failed = platform::dataAround(from, start, dataStart, dataEnd)) return {false, true, failed};
    size_t wanted = static_cast<size_t>(std::clamp<int64_t>(dataEnd - start, 1, static_cast<int64_t>(block.size())));
    size_t got = 0;
    CopyStatus read = readBlock(from, block.data(), wanted, got);
    if (!read.ok) return read;
    int64_t chunkEnd = start + static_cast<int64_t>(got);
    while (patches.more() && patches.peek().at < chunkEnd) {
      const BytePatch& patch = patches.peek();
      for (size_t byte = 0; byte < patch.size; ++byte) {
        int64_t at = patch.at + static_cast<int64_t>(byte);
        if (at >= start && at < chunkEnd) block.data()[at - start] = patch.bytes[byte];
      }
      // One that runs on past the chunk is finished in the next.
      if (patch.at + patch.size > chunkEnd) break;
      patches.take();
    }
    if (int failed = out.write(block.data(), got)) return {false, false, failed};
    position = chunkEnd;
    if (got < wanted) return {true, false, 0};
  }
  int64_t copied = 0;
  return copyStretch(from, out, INT64_MAX, block, copied);
}

// Where places lie at least this far apart on average, each run of patched
// bytes is written on its own over the kernel's copy, and the input is read
// by nothing but the check before. Closer, the two calls a place (half a
// microsecond each on ext4, a few on btrfs) cost more than reading the input
// again, which the cache holds after the check: the one pass.
constexpr int64_t WRITTEN_ALONE_SPACING = 64 * 1024;
// A file this short is read and written in a call each by the one pass, where
// the kernel's copy and the patches would take more calls than that.
constexpr int64_t ONE_CALL_FILE = 64 * 1024;

// Patches written over a file in runs: neighbouring ones in one call, the
// bytes between them left as the file has them. Each patch must start at or
// after the one before.
class PatchRuns {
 public:
  explicit PatchRuns(int to) : to_(to) {}
  // Adds patch to the run, writing the run first where patch lies apart.
  int add(const BytePatch& patch) {
    int64_t end = patch.at + patch.size;
    if (patch.at < start_ || patch.at > end_ || end - start_ > static_cast<int64_t>(sizeof run_)) {
      if (int failed = finish()) return failed;
      start_ = end_ = patch.at;
    }
    std::memcpy(run_ + (patch.at - start_), patch.bytes, patch.size);
    end_ = std::max(end_, end);
    return 0;
  }
  // Writes the run. 0 or errno.
  int finish() {
    if (end_ == start_) return 0;
    int failed = platform::writeAt(to_, start_, run_, static_cast<size_t>(end_ - start_));
    start_ = end_;
    return failed;
  }

 private:
  int to_;
  uint8_t run_[64];
  int64_t start_ = 0;
  int64_t end_ = 0;
};

// Copies by the kernel a chunk at a time, writing the chunk's patches over it
// before it is sent on to the disk, so that they land in its pages while the
// cache holds them. The part of a patch past its chunk waits for the next;
// past the end of the file, none is written.
CopyStatus copyWritingPatches(int from, int to, Lookahead& patches) {
  BlockBuffer block(COPY_BLOCK_SIZE);  // for what the kernel will not copy
  OutputWriter out(to, true);
  out.hold();
  BytePatch rest{};  // of a patch that runs on past its chunk
  bool restLeft = false;
  auto nextPatch = [&](int64_t end, BytePatch& patch) {
    if (restLeft) {
      if (rest.at >= end) return false;
      patch = rest;
      restLeft = false;
      return true;
    }
    if (!patches.more() || patches.peek().at >= end) return false;
    patch = patches.take();
    return true;
  };
  int64_t position = 0;
  for (;;) {
    int64_t copied = 0;
    CopyStatus stretch = copyStretch(from, out, PATCH_CHUNK_SIZE, block, copied);
    if (!stretch.ok) return stretch;
    int64_t end = position + copied;
    PatchRuns runs(to);
    BytePatch patch{};
    while (nextPatch(end, patch)) {
      if (patch.at + patch.size > end) {
        // The bytes past the chunk: the next chunk's, or none past the file.
        size_t inside = static_cast<size_t>(end - patch.at);
        rest = {end, static_cast<uint8_t>(patch.size - inside), {}};
        std::memcpy(rest.bytes, patch.bytes + inside, rest.size);
        restLeft = copied == PATCH_CHUNK_SIZE;
        patch.size = static_cast<uint8_t>(inside);
      }
      if (int failed = runs.add(patch)) return {false, false, failed};
    }
    if (int failed = runs.finish()) return {false, false, failed};
    if (int failed = out.send()) return {false, false, failed};
    position = end;
    if (copied < PATCH_CHUNK_SIZE) return {true, false, 0};
  }
}

}  // namespace

CopyStatus copyPatched(int from, int to, PatchSource& source, size_t places) {
  int sizeError = 0;
  int64_t size = platform::fileSize(from, sizeError);
  if (places > 0 && size > 0 && size / static_cast<int64_t>(places) >= SPARSE_PATCH_SPACING) {
    return copyThenPatch(from, to, source);
  }
  Lookahead patches(source);
  // Nothing to patch: a plain copy, the kernel's where it can.
  if (!patches.more()) return copyFile(from, to);
  if (places > 0 && size > ONE_CALL_FILE && size / static_cast<int64_t>(places) >= WRITTEN_ALONE_SPACING) {
    return copyWritingPatches(from, to, patches);
  }
  OutputWriter out(to, true);
  return copyDense(from, out, patches);
}

namespace {

// What a clone shares, and so what a patch makes the file system write anew:
// a block of the disk, the one size every file system here uses.
constexpr int64_t SHARED_BLOCK_SIZE = 4096;

}  // namespace

CopyStatus patchShared(int from, int to, PatchSource& source) {
  int error = 0;
  int64_t size = platform::fileSize(from, error);
  if (size < 0) return {false, true, error};
  // Neighbouring blocks are written in one call, up to a chunk at a time.
  BlockBuffer run(static_cast<size_t>(PATCH_CHUNK_SIZE));
  int64_t runStart = 0;
  int64_t runEnd = 0;
  auto write = [&](int64_t end) {
    return platform::writeAt(to, runStart, run.data(), static_cast<size_t>(end - runStart));
  };
  // Reads the input's bytes up to end onto the run, false where the file
  // ends first (which the check of its version tells).
  bool ended = false;
  auto extend = [&](int64_t end) -> CopyStatus {
    while (runEnd < end) {
      int64_t n =
          platform::readAt(from, runEnd, run.data() + (runEnd - runStart), static_cast<size_t>(end - runEnd), error);
      if (n < 0) return {false, true, error};
      if (n == 0) {
        ended = true;
        break;
      }
      runEnd += n;
    }
    return {true, false, 0};
  };
  BytePatch patch{};
  while (!ended && source.next(patch)) {
    if (patch.at >= size) break;  // the file ends first: nothing more to patch
    int64_t end = std::min<int64_t>(patch.at + patch.size, size);
    int64_t first = patch.at / SHARED_BLOCK_SIZE * SHARED_BLOCK_SIZE;
    int64_t last = std::min((end + SHARED_BLOCK_SIZE - 1) / SHARED_BLOCK_SIZE * SHARED_BLOCK_SIZE, size);
    if (first > runEnd) {
      if (runEnd > runStart) {
        if (int failed = write(runEnd)) return {false, false, failed};
      }
      runStart = runEnd = first;
    } else if (last - runStart > static_cast<int64_t>(run.size())) {
      // The blocks before this patch's are whole: written, and the rest kept.
      if (int failed = write(first)) return {false, false, failed};
      std::memmove(run.data(), run.data() + (first - runStart), static_cast<size_t>(runEnd - first));
      runStart = first;
    }
    CopyStatus read = extend(last);
    if (!read.ok) return read;
    if (runEnd < end) break;
    std::memcpy(run.data() + (patch.at - runStart), patch.bytes, static_cast<size_t>(end - patch.at));
  }
  if (runEnd > runStart) {
    if (int failed = write(runEnd)) return {false, false, failed};
  }
  return {true, false, 0};
}

namespace {

constexpr std::align_val_t BLOCK_ALIGNMENT{4096};
thread_local HeldBlocks* heldHere = nullptr;

}  // namespace

HeldBlocks::HeldBlocks() : outer_(heldHere) {
  kept_.reserve(MOST_BLOCKS);
  heldHere = this;
}

HeldBlocks::~HeldBlocks() {
  heldHere = outer_;
  for (const Block& block : kept_) ::operator delete[](block.bytes, BLOCK_ALIGNMENT);
}

HeldBlocks* HeldBlocks::current() { return heldHere; }

uint8_t* HeldBlocks::take(HeldBlocks* held, size_t size) {
  if (held) {
    auto kept = std::find_if(held->kept_.begin(), held->kept_.end(), [&](const Block& b) { return b.size == size; });
    if (kept != held->kept_.end()) {
      uint8_t* bytes = kept->bytes;
      held->keptBytes_ -= size;
      held->kept_.erase(kept);
      return bytes;
    }
  }
  return static_cast<uint8_t*>(::operator new[](size, BLOCK_ALIGNMENT));
}

void HeldBlocks::giveBack(HeldBlocks* held, uint8_t* bytes, size_t size) noexcept {
  if (!bytes) return;
  if (held && held->kept_.size() < MOST_BLOCKS && held->keptBytes_ + size <= MOST_BYTES) {
    held->kept_.push_back({bytes, size});  // within the capacity reserved: no allocation
    held->keptBytes_ += size;
    return;
  }
  ::operator delete[](bytes, BLOCK_ALIGNMENT);
}

BlockBuffer::BlockBuffer(size_t size)
    : size_(size), bytes_(HeldBlocks::take(HeldBlocks::current(), size), Release{HeldBlocks::current(), size}) {}

WindowedReader::WindowedReader(std::FILE* stream, size_t windowSize)
    : descriptor_(fileno(stream)), window_(windowSize) {}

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

// Whole reads and writes on scenery files, with what went wrong when they fail.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace scenery {

// ok, or the errno of the failure; errorNumber 0 on failure means the file ended
// before all bytes arrived, which no system error describes.
struct IoStatus {
  bool ok;
  int errorNumber;
};

// The description to show for a failed status.
const char* describe(IoStatus status);

// Reads exactly size bytes.
IoStatus readFully(std::FILE* stream, void* data, size_t size);

// Writes exactly size bytes and pushes them through to the file.
IoStatus writeFully(std::FILE* stream, const void* data, size_t size);

// Which side of a copy failed, and how.
struct CopyStatus {
  bool ok;
  bool readFailed;  // otherwise the write failed
  int errorNumber;
};

// Copies everything from the descriptor from, read from its current position to
// its end, onto to at its current position, leaving both offsets at the end. The
// kernel copies what it can; the rest is read and written. Throws
// std::bad_alloc when a buffer for that is needed and cannot be had.
CopyStatus copyFile(int from, int to);

// A few bytes to write over a file's own at a position.
struct BytePatch {
  int64_t at;
  uint8_t size;  // at most sizeof bytes
  uint8_t bytes[2];
};

// The patches of one copy, handed out one at a time in the order of their
// positions, so that however many there are, none need be kept.
class PatchSource {
 public:
  virtual ~PatchSource() = default;
  // The next patch; false after the last.
  virtual bool next(BytePatch& patch) = 0;
};

// Patches kept in a list, sorted by position.
class ListedPatches : public PatchSource {
 public:
  explicit ListedPatches(const std::vector<BytePatch>& patches) : patches_(patches) {}
  bool next(BytePatch& patch) override;

 private:
  const std::vector<BytePatch>& patches_;
  size_t next_ = 0;
};

// Copies as copyFile does, with the patches written over the bytes. places is
// about how many places the patches change (records, say). Where they lie
// 64 KiB or more apart on average, the kernel copies the file a chunk at a
// time and each run of patched bytes is written over its chunk before the
// chunk is sent on to the disk: the process reads none of the input's bytes,
// which the check before it has read, and flushing the file later costs
// little; a MiB or more apart, the file is copied whole first and the patches
// written after it. Closer, and for a file of 64 KiB or less, the one pass:
// each byte read once and written once, patched in memory in large blocks,
// stretches that no patch touches copied by the kernel, so that a file whose
// every small record changes costs no more calls than a plain copy. Where
// the kernel cannot copy, the bytes are read and written by the process.
CopyStatus copyPatched(int from, int to, PatchSource& patches, size_t places);

// Where to already shares all of from's bytes (a clone): writes over to
// each block of the disk that a patch changes, whole, from from's bytes
// with the patches in them, and nothing else. The bytes come from from,
// whose pages the walk before has read, never from to, which has none.
CopyStatus patchShared(int from, int to, PatchSource& patches);

// Blocks of memory that one thread keeps for each of its files in turn, so
// that a run over many files makes its large buffers (the copy's, the walk's
// window, the lists of changes) once a worker, not once a file: the allocator
// keeps what a thread freed, several MiB a thread, and so would the run,
// beside the pages in use. Made on the thread that uses it, which it serves
// until it is dropped there; never shared. A BlockBuffer or a HeldAllocator
// made on that thread meanwhile takes its bytes from here and gives them
// back, and must be gone before it; one made where none is held has its own.
class HeldBlocks {
 public:
  HeldBlocks();
  ~HeldBlocks();
  HeldBlocks(const HeldBlocks&) = delete;
  HeldBlocks& operator=(const HeldBlocks&) = delete;

  // This thread's, or nullptr.
  static HeldBlocks* current();
  // size bytes aligned to a page: from held where it is not nullptr, a kept
  // block of that size or a new one. Throws std::bad_alloc.
  static uint8_t* take(HeldBlocks* held, size_t size);
  // Gives back bytes taken from held, which keeps them for the next take
  // unless it keeps enough already.
  static void giveBack(HeldBlocks* held, uint8_t* bytes, size_t size) noexcept;

 private:
  struct Block {
    uint8_t* bytes;
    size_t size;
  };
  static constexpr size_t MOST_BLOCKS = 8;
  static constexpr size_t MOST_BYTES = 8 * 1024 * 1024;

  HeldBlocks* outer_;  // the thread's before this one
  std::vector<Block> kept_;
  size_t keptBytes_ = 0;
};

// An allocator for lists that a file's work fills and drops: their storage
// comes from the HeldBlocks of the thread that made the list, if any.
template <typename T>
class HeldAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  HeldAllocator() noexcept : held_(HeldBlocks::current()) {}
  template <typename U>
  HeldAllocator(const HeldAllocator<U>& other) noexcept : held_(other.held_) {}

  T* allocate(size_t n) { return reinterpret_cast<T*>(HeldBlocks::take(held_, n * sizeof(T))); }
  void deallocate(T* items, size_t n) noexcept {
    HeldBlocks::giveBack(held_, reinterpret_cast<uint8_t*>(items), n * sizeof(T));
  }
  template <typename U>
  bool operator==(const HeldAllocator<U>& other) const noexcept {
    return held_ == other.held_;
  }

 private:
  template <typename U>
  friend class HeldAllocator;
  HeldBlocks* held_;
};

// A buffer for large reads and writes, aligned to a page: the kernel copies into
// and out of it about twice as fast as into memory that malloc leaves a few
// bytes off a cache line. From the thread's HeldBlocks where it has them.
// Throws std::bad_alloc when it cannot be had.
class BlockBuffer {
 public:
  explicit BlockBuffer(size_t size);

  uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  struct Release {
    HeldBlocks* held;
    size_t size;
    void operator()(uint8_t* bytes) const { HeldBlocks::giveBack(held, bytes, size); }
  };

  size_t size_;
  std::unique_ptr<uint8_t[], Release> bytes_;
};

// Reads byte ranges of a file through one window, so that walking many small
// records costs a few large reads instead of a system call each, and a record
// can be looked at where it lies in the window. A refill reads as far ahead as
// its caller asks: over many short records at once, or hardly past the bytes
// wanted where records are long and reading over them would cost more than one
// small read for each. Reads are made at the position wanted, never moving the
// descriptor's offset. It reads the stream's descriptor directly: the stream
// must hold no unwritten data, which holds because every write through it is
// flushed at once. Bytes written after a range was read are not seen again
// through the same reader.
class WindowedReader {
 public:
  static constexpr size_t WINDOW_SIZE = 256 * 1024;

  // Throws std::bad_alloc when the window cannot be had.
  explicit WindowedReader(std::FILE* stream, size_t windowSize = WINDOW_SIZE);

  size_t windowSize() const { return window_.size(); }

  // Points bytes at the size bytes at position, which stay there until the next
  // call. size is at most the window's. Bytes not all in the window are read from
  // position on, readAhead bytes of them or size if more, at most the window. A
  // failure with errorNumber 0 means the file ended first.
  IoStatus view(off_t position, size_t size, const uint8_t*& bytes, size_t readAhead = WINDOW_SIZE);

 private:
  IoStatus refill(off_t position, size_t needed, size_t readAhead);

  int descriptor_;
  BlockBuffer window_;
  off_t start_ = 0;
  size_t filled_ = 0;
  bool reachesEnd_ = false;  // the window holds the file's last byte
};

}  // namespace scenery

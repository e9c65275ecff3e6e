// A stream whose writes are kept until taken, so that what one of many files
// tells can be printed whole, in order, once its turn comes. What is taken
// stays in memory only up to a few KiB; past that it waits in a temporary file
// that has no name (or loses it at once), so that a report of any size costs
// disk, not memory; where the system allows, the takes of one stream share
// such a file, each its own part of it. One implementation per system, beside its terminal's.
// A stream, and what is taken from it, is used by one thread at a time; making
// and dropping them is safe on any thread.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace platform {

// What a stream gathered between two takes.
class Gathered {
 public:
  Gathered() = default;
  ~Gathered();
  Gathered(Gathered&& other) noexcept;
  Gathered& operator=(Gathered&& other) noexcept;
  Gathered(const Gathered&) = delete;
  Gathered& operator=(const Gathered&) = delete;

  // Hands what was gathered to sink, from the start, a piece at a time.
  // False, with errno set, when it could not be read back.
  bool readBack(const std::function<void(const char* data, size_t size)>& sink) const;
  // The bytes of it held in memory.
  size_t memoryBytes() const { return text_.size(); }

 private:
  friend class GatheredStream;
  friend struct GatheredWriter;
  std::string text_;
  int fd_ = -1;                // where it waits on the disk, or -1
  std::FILE* file_ = nullptr;  // or there, where the system keeps it so
  size_t from_ = 0;            // its part of the file at fd_, where files are shared
  size_t size_ = 0;
};

class GatheredStream {
 public:
  GatheredStream();
  ~GatheredStream();
  GatheredStream(const GatheredStream&) = delete;
  GatheredStream& operator=(const GatheredStream&) = delete;
  // nullptr when none could be made (errno set).
  std::FILE* file() const { return file_; }
  // What was written since the last take; the stream then gathers anew. False,
  // with errno set, when it could not be kept (what it kept is then lost).
  bool take(Gathered& taken);

 private:
  friend struct GatheredWriter;
  std::FILE* file_ = nullptr;
  Gathered gathering_;
  int error_ = 0;   // of a write that could not be kept since the last take
  int spill_ = -1;  // the file its takes share, where files are shared
  size_t spillEnd_ = 0;
};

}  // namespace platform

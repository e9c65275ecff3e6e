// A stream whose writes are kept until taken, so that what one of many files
// tells can be printed whole, in order. Its bytes wait in a temporary file that
// has no name (or loses it at once), never in memory, so that a report of any
// size costs a file's worth of disk, not of memory. One implementation per
// system, beside its terminal's. Each stream is used by one thread at a time;
// making them is safe on any thread.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace platform {

class GatheredStream {
 public:
  GatheredStream();
  ~GatheredStream();
  GatheredStream(const GatheredStream&) = delete;
  GatheredStream& operator=(const GatheredStream&) = delete;
  // nullptr when none could be made (errno set).
  std::FILE* file() const { return file_; }
  // What was written so far; the stream is then empty again. False, with
  // errno set, when it could not be read back.
  bool take(std::string& text);
  // Hands what was written so far to sink, from the start, a piece at a time.
  // False, with errno set, when it could not be read back.
  bool readBack(const std::function<void(const char* data, size_t size)>& sink);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace platform

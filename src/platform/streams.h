// A stream whose writes are kept until taken, so that what one of many files
// tells can be printed whole, in order. One implementation per system, beside
// its terminal's.
//
// Threads: each stream is used by one thread at a time; streams are made and
// taken on any threads at once, as each is a file or memory of its own (on
// Windows a temporary file whose name the system makes, as tmpfile is not safe
// there from several threads).
#pragma once

#include <cstdio>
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

 private:
  std::FILE* file_ = nullptr;
  char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace platform

// A stream whose writes are kept until taken, so that what one of many files
// tells can be printed whole, in order. One implementation per system, beside
// its terminal's.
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

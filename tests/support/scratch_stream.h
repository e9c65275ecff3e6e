// Streams over temporary files, for tests that feed a function input they wrote
// or read back what it wrote: the same on every system, unlike streams in memory.
#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

// A new file under the system's temporary folder, open for reading and writing
// in binary mode, removed when the stream goes.
class ScratchStream {
 public:
  // Holds text, with the position at its start.
  explicit ScratchStream(const std::string& text = "") {
    std::random_device random;
    char name[40];
    std::snprintf(name, sizeof name, "sc1resize-stream-%08x%08x", random(), random());
    path_ = std::filesystem::temp_directory_path() / name;
    file_ = std::fopen(path_.string().c_str(), "w+b");
    if (file_ == nullptr) throw std::runtime_error("cannot create " + path_.string());
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0 ||
        std::fseek(file_, 0, SEEK_SET) != 0) {
      throw std::runtime_error("cannot write " + path_.string());
    }
  }
  ~ScratchStream() {
    std::fclose(file_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  ScratchStream(const ScratchStream&) = delete;
  ScratchStream& operator=(const ScratchStream&) = delete;

  std::FILE* get() const { return file_; }

  // Everything in the file; the position is left at its end, where writing
  // goes on.
  std::string contents() {
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_END) != 0) throw std::runtime_error("cannot seek");
    long size = std::ftell(file_);
    if (size < 0 || std::fseek(file_, 0, SEEK_SET) != 0) throw std::runtime_error("cannot seek");
    std::string text(static_cast<size_t>(size), '\0');
    if (std::fread(text.data(), 1, text.size(), file_) != text.size() || std::fseek(file_, 0, SEEK_END) != 0) {
      throw std::runtime_error("cannot read " + path_.string());
    }
    return text;
  }

 private:
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
};

}  // namespace testsupport

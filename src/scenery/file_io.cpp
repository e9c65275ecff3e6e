#include "scenery/file_io.h"

#include <cerrno>
#include <cstring>

namespace scenery {

const char* describe(IoStatus status) {
  if (status.errorNumber == 0) return "the file ended too early";
  return std::strerror(status.errorNumber);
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

}  // namespace scenery

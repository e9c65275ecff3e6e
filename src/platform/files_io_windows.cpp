// The file layer on Windows: reading, writing and flushing.
#include <fcntl.h>
#include <io.h>
#include <sys/types.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/windows_errors.h"
#include "platform/windows_files.h"

// Sizes and offsets are 64 bits everywhere, off_t too: the build says so
// (_FILE_OFFSET_BITS), where this runtime's own would be 32.
static_assert(sizeof(off_t) == 8);

namespace platform {

namespace {

// The most one ReadFile or WriteFile is asked for.
constexpr size_t MAX_TRANSFER = 1 << 30;

}  // namespace

namespace {

// A read or write at a position also moves a plain handle's own position; this
// keeps it and puts it back.
class KeptPosition {
 public:
  explicit KeptPosition(HANDLE handle) : handle_(handle) {
    LARGE_INTEGER zero{};
    kept_ = SetFilePointerEx(handle, zero, &saved_, FILE_CURRENT) != 0;
    if (!kept_) error_ = lastErrno();
  }
  bool kept() const { return kept_; }
  int error() const { return error_; }
  // 0, or the errno of a failed move back.
  int restore() { return SetFilePointerEx(handle_, saved_, nullptr, FILE_BEGIN) != 0 ? 0 : lastErrno(); }

 private:
  HANDLE handle_;
  LARGE_INTEGER saved_{};
  bool kept_ = false;
  int error_ = 0;
};

}  // namespace

int truncateToEmpty(int fd) {
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  // Unlike moving the end to the position, this leaves the position alone.
  FILE_END_OF_FILE_INFO end{};
  return SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) ? 0 : lastErrno();
}

int flushToDisk(int fd) {
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  return FlushFileBuffers(handle) ? 0 : lastErrno();
}

// The renames here are made write-through: they return only once the folder's
// change is on the disk, so nothing is left to flush.
int flushFolderOf(const char*) { return 0; }

// A volume is flushed whole only by its administrator: each file is flushed on its own.
const bool FLUSHES_FILE_SYSTEM = false;
int flushFileSystemOf(const char*) { return ENOSYS; }

int64_t fileSize(int fd, int& error) {
  error = 0;
  HANDLE handle = handleOf(fd);
  LARGE_INTEGER size{};
  if (handle != INVALID_HANDLE_VALUE && GetFileSizeEx(handle, &size)) return size.QuadPart;
  error = handle == INVALID_HANDLE_VALUE ? EBADF : lastErrno();
  return -1;
}

// The C runtime gives no errno of its own to a write to a pipe whose reader has
// gone: EINVAL, with the system's code kept beside it.
int streamWriteError(int fd, int error) {
  if (error != EINVAL) return error;
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_PIPE) return error;
  return errnoFromWin32(_doserrno) == EPIPE ? EPIPE : error;
}

int seekToStart(int fd) { return _lseeki64(fd, 0, SEEK_SET) == 0 ? 0 : errno; }

int writeAt(int fd, int64_t position, const void* data, size_t size) {
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  KeptPosition kept(handle);
  if (!kept.kept()) return kept.error();
  const auto* bytes = static_cast<const uint8_t*>(data);
  int error = 0;
  while (size > 0 && error == 0) {
    OVERLAPPED at = overlappedAt(position);
    DWORD wrote = 0;
    auto wanted = static_cast<DWORD>(size < MAX_TRANSFER ? size : MAX_TRANSFER);
    if (!WriteFile(handle, bytes, wanted, &wrote, &at)) {
      error = lastErrno();
    } else if (wrote == 0) {
      error = EIO;  // a write that takes nothing would never end
    }
    bytes += wrote;
    size -= wrote;
    position += wrote;
  }
  int restored = kept.restore();
  return error != 0 ? error : restored;
}

// Windows copies between descriptors only through the process.
int64_t copyInKernel(int, int, int64_t, int& error) {
  error = 0;
  return -1;
}

// No range of one file is shared with another here: always copied.
int shareRange(int, int, int64_t, int64_t) { return ENOTSUP; }

// Holes are not looked for: all of a file is data.
int dataAround(int, int64_t at, int64_t& dataStart, int64_t& dataEnd) {
  dataStart = at;
  dataEnd = INT64_MAX;
  return 0;
}

int resizeFile(int fd, int64_t size) {
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  return SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) ? 0 : lastErrno();
}

int64_t readAt(int fd, int64_t position, void* data, size_t size, int& error) {
  error = 0;
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    error = EBADF;
    return -1;
  }
  KeptPosition kept(handle);
  if (!kept.kept()) {
    error = kept.error();
    return -1;
  }
  OVERLAPPED at = overlappedAt(position);
  DWORD got = 0;
  auto wanted = static_cast<DWORD>(size < MAX_TRANSFER ? size : MAX_TRANSFER);
  DWORD failure = ReadFile(handle, data, wanted, &got, &at) ? NO_ERROR : GetLastError();
  int restored = kept.restore();
  if (failure == ERROR_HANDLE_EOF) return 0;
  if (failure != NO_ERROR) {
    error = errnoFromWin32(failure);
    return -1;
  }
  if (restored != 0) {
    error = restored;
    return -1;
  }
  return got;
}

int64_t readNext(int fd, void* data, size_t size, int& error) {
  error = 0;
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    error = EBADF;
    return -1;
  }
  DWORD got = 0;
  auto wanted = static_cast<DWORD>(size < MAX_TRANSFER ? size : MAX_TRANSFER);
  if (ReadFile(handle, data, wanted, &got, nullptr)) return got;
  DWORD code = GetLastError();
  if (code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE) return 0;  // the end, as a file or a pipe tells it
  error = errnoFromWin32(code);
  return -1;
}

int writeNext(int fd, const void* data, size_t size) {
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    DWORD wrote = 0;
    auto wanted = static_cast<DWORD>(size < MAX_TRANSFER ? size : MAX_TRANSFER);
    if (!WriteFile(handle, bytes, wanted, &wrote, nullptr)) return lastErrno();
    if (wrote == 0) return EIO;  // a write that takes nothing would never end
    bytes += wrote;
    size -= wrote;
  }
  return 0;
}

int64_t seekBy(int fd, int64_t offset, int& error) {
  error = 0;
  int64_t at = _lseeki64(fd, offset, SEEK_CUR);
  if (at < 0) error = errno;
  return at;
}

// Nothing here starts the writing of a range without waiting for it.
int startWriteback(int, int64_t, int64_t) { return ENOTSUP; }

int releaseWritten(int, int64_t, int64_t) { return ENOTSUP; }

}  // namespace platform

// The file layer on POSIX systems: reading, writing and flushing.
#include <fcntl.h>
#ifdef __linux__
#include <linux/fs.h>
#endif
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/posix_files.h"

namespace platform {

int truncateToEmpty(int fd) { return ftruncate(fd, 0) == 0 ? 0 : errno; }

int flushToDisk(int fd) { return fsync(fd) == 0 ? 0 : errno; }

#ifdef __linux__
const bool FLUSHES_FILE_SYSTEM = true;
#else
const bool FLUSHES_FILE_SYSTEM = false;
#endif

int flushFileSystemOf(const char* path) {
#ifdef __linux__
  std::string folder = path;
  size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = syncfs(fd) == 0 ? 0 : errno;
  close(fd);
  return error;
#else
  (void)path;
  return ENOSYS;
#endif
}

int flushFolderOf(const char* path) {
  std::string folder = path;
  size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = fsync(fd) == 0 ? 0 : errno;
  // Some file systems cannot flush a folder; the rename is as lasting as they make it.
  if (error == EINVAL || error == EROFS) error = 0;
  close(fd);
  return error;
}

int64_t fileSize(int fd, int& error) {
  struct stat info;
  error = 0;
  if (fstat(fd, &info) == 0) return static_cast<int64_t>(info.st_size);
  error = errno;
  return -1;
}

int streamWriteError(int, int error) { return error; }

int seekToStart(int fd) { return lseek(fd, 0, SEEK_SET) == 0 ? 0 : errno; }

int writeAt(int fd, int64_t position, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = pwrite(fd, bytes, size, static_cast<off_t>(position));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
    position += n;
  }
  return 0;
}

int64_t copyInKernel(int from, int to, int64_t size, int& error) {
  error = 0;
#ifdef __linux__
  for (;;) {
    ssize_t copied = copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(size), 0);
    if (copied >= 0) return copied;
    switch (errno) {
      case EINTR:
        continue;
      // No such call, files on different file systems, a file system that
      // cannot, or descriptors it will not take (an appending one, say).
      case ENOSYS:
      case EXDEV:
      case EOPNOTSUPP:
      case EINVAL:
      case EBADF:
        return -1;
      default:
        error = errno;
        return -1;
    }
  }
#else
  (void)from, (void)to, (void)size;
  return -1;
#endif
}

int shareRange(int from, int to, int64_t at, int64_t size) {
#if defined(__linux__) && defined(FICLONERANGE)
  file_clone_range range{};
  range.src_fd = from;
  range.src_offset = static_cast<uint64_t>(at);
  range.src_length = static_cast<uint64_t>(size);
  range.dest_offset = static_cast<uint64_t>(at);
  for (;;) {
    if (ioctl(to, FICLONERANGE, &range) == 0) return 0;
    if (errno != EINTR) return errno;
  }
#else
  (void)from, (void)to, (void)at, (void)size;
  return ENOTSUP;
#endif
}

int dataAround(int fd, int64_t at, int64_t& dataStart, int64_t& dataEnd) {
  dataStart = at;
  dataEnd = INT64_MAX;
#if defined(SEEK_DATA) && defined(SEEK_HOLE)
  off_t was = lseek(fd, 0, SEEK_CUR);
  if (was < 0) return errno;
  int error = 0;
  off_t data = lseek(fd, static_cast<off_t>(at), SEEK_DATA);
  if (data < 0) {
    error = errno;
    if (error == ENXIO) {
      // Nothing but a hole from at on: the end of the file is where both stand.
      struct stat info;
      error = fstat(fd, &info) == 0 ? 0 : errno;
      if (error == 0) dataStart = dataEnd = std::max<int64_t>(at, info.st_size);
    } else if (error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP) {
      error = 0;  // holes not told here: all of it is data
    }
  } else {
    off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0) {
      error = errno;
    } else {
      dataStart = data;
      dataEnd = hole;
    }
  }
  if (lseek(fd, was, SEEK_SET) < 0 && error == 0) error = errno;
  return error;
#else
  (void)fd;
  return 0;
#endif
}

int resizeFile(int fd, int64_t size) { return ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno; }

int64_t readAt(int fd, int64_t position, void* data, size_t size, int& error) {
  error = 0;
  for (;;) {
    ssize_t n = pread(fd, data, size, static_cast<off_t>(position));
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    error = errno;
    return -1;
  }
}

int64_t readNext(int fd, void* data, size_t size, int& error) {
  error = 0;
  for (;;) {
    ssize_t n = read(fd, data, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    error = errno;
    return -1;
  }
}

int writeNext(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

int64_t seekBy(int fd, int64_t offset, int& error) {
  error = 0;
  off_t at = lseek(fd, static_cast<off_t>(offset), SEEK_CUR);
  if (at >= 0) return static_cast<int64_t>(at);
  error = errno;
  return -1;
}

int startWriteback(int fd, int64_t at, int64_t size) {
#ifdef __linux__
  for (;;) {
    if (sync_file_range(fd, static_cast<off_t>(at), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE) == 0) return 0;
    switch (errno) {
      case EINTR:
        continue;
      // No such call, or a file it does not take.
      case ENOSYS:
      case EINVAL:
      case ESPIPE:
        return ENOTSUP;
      default:
        return errno;
    }
  }
#else
  (void)fd, (void)at, (void)size;
  return ENOTSUP;
#endif
}

int releaseWritten(int fd, int64_t at, int64_t size) {
#ifdef __linux__
  unsigned flags = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  for (;;) {
    if (sync_file_range(fd, static_cast<off_t>(at), static_cast<off_t>(size), flags) == 0) break;
    if (errno == EINTR) continue;
    if (errno == ENOSYS || errno == EINVAL || errno == ESPIPE) return ENOTSUP;
    return errno;
  }
  // Only advice: the bytes are on the disk whether the cache keeps them or not.
  posix_fadvise(fd, static_cast<off_t>(at), static_cast<off_t>(size), POSIX_FADV_DONTNEED);
  return 0;
#else
  (void)fd, (void)at, (void)size;
  return ENOTSUP;
#endif
}

}  // namespace platform

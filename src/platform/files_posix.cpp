#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"

namespace platform {

const char FOLDER_SEPARATORS[] = "/";
const int STALE_NAME = ESTALE;
const size_t NAME_LIMIT = NAME_MAX;

namespace {

FileKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  if (S_ISFIFO(mode)) return FileKind::fifo;
  if (S_ISSOCK(mode)) return FileKind::socket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::device;
  if (S_ISLNK(mode)) return FileKind::link;
  return FileKind::other;
}

// Descriptors are not handed to programs the shell might start.
constexpr int COMMON_FLAGS = O_CLOEXEC | O_NOCTTY;

// Keeps fd only if it is a regular file; the open never blocked, and reads and
// writes from here on should wait as usual.
Opened keepIfRegular(int fd) {
  Opened result;
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    result.error = errno;
    close(fd);
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.notRegular = true;
    result.kind = kindOfMode(info.st_mode);
    close(fd);
    return result;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    result.error = errno;
    close(fd);
    return result;
  }
  result.fd = fd;
  return result;
}

}  // namespace

bool guardStandardDescriptors(bool& outputWasClosed) {
  outputWasClosed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) outputWasClosed = true;
    // The lowest free descriptor is this one, since the lower ones are open.
    int opened = open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened < 0) return false;
    if (opened != fd) {
      int moved = dup2(opened, fd);
      close(opened);
      if (moved != fd) return false;
    }
  }
  return true;
}

FileKind kindOf(const char* path, int& error) {
  struct stat info;
  error = 0;
  if (lstat(path, &info) == 0) return kindOfMode(info.st_mode);
  if (errno == ENOENT) return FileKind::missing;
  error = errno;
  return FileKind::other;
}

const char* kindName(FileKind kind) {
  switch (kind) {
    case FileKind::missing:
      return "missing";
    case FileKind::regular:
      return "a regular file";
    case FileKind::directory:
      return "a directory";
    case FileKind::fifo:
      return "a FIFO";
    case FileKind::socket:
      return "a socket";
    case FileKind::device:
      return "a device";
    case FileKind::link:
      return "a symbolic link";
    case FileKind::other:
      break;
  }
  return "not a regular file";
}

bool sameFile(const char* a, const char* b) {
  if (std::strcmp(a, b) == 0) return true;
  struct stat first, second;
  if (stat(a, &first) != 0 || stat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

Opened openForReading(const char* path) {
  // O_NONBLOCK: opening a FIFO with no writer would wait for ever.
  return keepIfRegular(open(path, O_RDONLY | O_NONBLOCK | COMMON_FLAGS));
}

// The owner's alone from the start: its final permissions come once it is whole.
Opened createExclusive(const char* path) {
  return keepIfRegular(open(path, O_RDWR | O_CREAT | O_EXCL | COMMON_FLAGS, 0600));
}

Opened openForUpdate(const char* path) {
  return keepIfRegular(open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | COMMON_FLAGS));
}

// For writing where it may be written: some network file systems lock only a
// file open for writing. Read-only for a file that may not be written, an
// immutable one or one on a read-only mount, which a local lock still covers.
// Only what was a regular file a moment before is opened for writing: opening
// some devices so has effects of its own.
Opened openToClaim(const char* path) {
  constexpr int CLAIM_FLAGS = O_NOFOLLOW | O_NONBLOCK | COMMON_FLAGS;
  struct stat info;
  if (lstat(path, &info) == 0 && S_ISREG(info.st_mode)) {
    int fd = open(path, O_RDWR | CLAIM_FLAGS);
    if (fd >= 0 || !(errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY)) {
      return keepIfRegular(fd);
    }
  }
  return keepIfRegular(open(path, O_RDONLY | CLAIM_FLAGS));
}

const char* reservedNameReason(const char*) { return nullptr; }

bool sameOpenFile(int a, int b) {
  struct stat first, second;
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int fileState(int fd, FileState& state) {
  struct stat info;
  if (fstat(fd, &info) != 0) return errno;
  state = FileState{{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)},
                    static_cast<int64_t>(info.st_size),
                    {info.st_mtim.tv_sec, info.st_mtim.tv_nsec}};
  return 0;
}

int copyModeAndOwner(int from, int to) {
  struct stat info;
  if (fstat(from, &info) != 0) return errno;
  mode_t mode = info.st_mode & 07777;
  // Only root may give a file away. Where the owner cannot be kept, the new
  // file stays the user's own, as a copy they made would, without the set-id
  // bits that belong to the old owner; where the group cannot be kept either,
  // the group the new file has gets none of the old group's rights.
  if (fchown(to, info.st_uid, info.st_gid) != 0) {
    if (errno != EPERM) return errno;
    mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (fchown(to, static_cast<uid_t>(-1), info.st_gid) != 0) {
      if (errno != EPERM) return errno;
      mode &= ~static_cast<mode_t>(S_IRWXG);
    }
  }
  return fchmod(to, mode) == 0 ? 0 : errno;
}

LockResult lockExclusive(int fd, int& error) {
  error = 0;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::locked;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return LockResult::busy;
    error = errno;
    return LockResult::failed;
  }
}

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

bool namesOpenFile(const char* path, int fd) {
  struct stat named, open;
  if (lstat(path, &named) != 0 || fstat(fd, &open) != 0) return false;
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino && open.st_nlink > 0;
}

int renameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: link() too refuses an existing name.
  if (link(from, to) != 0) return errno;
  unlink(from);
  return 0;
}

int removeFile(const char* path) { return unlink(path) == 0 ? 0 : errno; }

int makeFolder(const char* path) { return mkdir(path, 0777) == 0 ? 0 : errno; }

int closeFile(int fd) { return close(fd) == 0 ? 0 : errno; }

int openFileLimit() {
  // The program's own few and the standard streams' stay below this.
  constexpr rlim_t UNKNOWN = 256;
  constexpr rlim_t MOST = 1 << 20;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return static_cast<int>(UNKNOWN);
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > MOST) return static_cast<int>(MOST);
  return static_cast<int>(limit.rlim_cur);
}

int duplicateDescriptor(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 3); }

const char* describeError(int error) { return std::strerror(error); }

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

namespace {

// The permissions a folder's default ACL lets a new file have, as rwx bits of
// its owner, group class and others; false when the folder has none. The
// attribute is a version word followed by (tag, permissions, id) entries.
bool defaultAclLimits(const char* path, mode_t& limits) {
  std::string folder = path;
  size_t slash = folder.find_last_of('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash + 1);
  unsigned char acl[4 + 8 * 64];
  ssize_t size = getxattr(folder.c_str(), "system.posix_acl_default", acl, sizeof acl);
  if (size < 4) return false;  // none, none possible, or too large to be one a person set
  constexpr uint16_t USER_OBJ = 0x01, GROUP_OBJ = 0x04, MASK = 0x10, OTHER = 0x20;
  mode_t owner = 0, group = 0, mask = 0, other = 0;
  bool masked = false;
  for (ssize_t at = 4; at + 8 <= size; at += 8) {
    uint16_t tag = static_cast<uint16_t>(acl[at] | acl[at + 1] << 8);
    mode_t permissions = acl[at + 2] & 07;
    if (tag == USER_OBJ) owner = permissions;
    if (tag == GROUP_OBJ) group = permissions;
    if (tag == OTHER) other = permissions;
    if (tag == MASK) {
      mask = permissions;
      masked = true;
    }
  }
  limits = owner << 6 | (masked ? mask : group) << 3 | other;
  return true;
}

}  // namespace

// The mask can only be read by setting it, which no thread may see happen: so
// once, before main, and never changed since.
const mode_t creationMask = [] {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}();

// As the system would make a new file of from's mode beside path: the folder's
// default ACL limits it where there is one (the kernel gave the entries when
// the file was made), the file creation mask elsewhere.
int setCopiedFileMode(int fd, int from, const char* path) {
  struct stat info;
  if (fstat(from, &info) != 0) return errno;
  mode_t mode = info.st_mode & 0777;
  mode_t limits = 0;
  if (defaultAclLimits(path, limits)) {
    mode &= limits;
  } else {
    mode &= ~creationMask;
  }
  return fchmod(fd, mode) == 0 ? 0 : errno;
}

int linkFile(const char* from, const char* to) { return link(from, to) == 0 ? 0 : errno; }

bool replacedFileStaysReadable() { return true; }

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

int replaceLockedFile(const char* from, const char* to, int lockedFd) {
  int error = std::rename(from, to) == 0 ? 0 : errno;
  // The held file was only read and locked: a failed close loses nothing.
  if (lockedFd >= 0) close(lockedFd);
  return error;
}

// The shell has expanded whatever patterns there were.
std::vector<std::string> expandNamePattern(const std::string& name) { return {name}; }

}  // namespace platform

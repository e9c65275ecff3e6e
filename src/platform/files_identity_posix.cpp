// The file layer on POSIX systems: opening a file as itself, what a file is
// and whether two are one, locks, and the access a new file is given.
#include <fcntl.h>
#include <pwd.h>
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
#include <vector>

#include "platform/files.h"
#include "platform/posix_files.h"

namespace platform {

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

// Read-only: a claim writes nothing, and a file opened for writing shows as
// written to whatever watches it when it is closed. lockExclusive opens it for
// writing only where the file system locks no file open for reading alone.
Opened openToClaim(const char* path) {
  return keepIfRegular(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | COMMON_FLAGS));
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
                    {info.st_mtim.tv_sec, info.st_mtim.tv_nsec},
                    {info.st_ctim.tv_sec, info.st_ctim.tv_nsec},
                    static_cast<uint64_t>(info.st_nlink)};
  return 0;
}

namespace {

// Gives mode to fd, a file made by createExclusive. A file system without
// permissions (FAT, exFAT) refuses to set them, or has no call for it: the
// file then has what it needs where its mode is already that, or where it
// shows rights that its creation for its owner alone could not give, the
// same that every file there has.
int setMode(int fd, mode_t mode) {
  if (fchmod(fd, mode) == 0) return 0;
  int error = errno;
  if (!(unsupported(error) || error == EPERM)) return error;
  struct stat info;
  if (fstat(fd, &info) != 0) return error;
  mode_t has = info.st_mode & 07777;
  return has == mode || (has & ~static_cast<mode_t>(0600)) != 0 ? 0 : error;
}

// The value of the extended attribute name of fd; false with error (ENODATA
// where there is none).
bool readAttribute(int fd, const char* name, std::vector<char>& value, int& error) {
  for (;;) {
    ssize_t size = fgetxattr(fd, name, nullptr, 0);
    if (size < 0) {
      error = errno;
      return false;
    }
    value.resize(static_cast<size_t>(size));
    ssize_t got = size == 0 ? 0 : fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) {  // grown meanwhile: asked again
      error = errno;
      return false;
    }
  }
}

// The names of fd's extended attributes, each ended by a zero byte.
bool readAttributeNames(int fd, std::vector<char>& names, int& error) {
  for (;;) {
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) {
      error = errno;
      return false;
    }
    names.resize(static_cast<size_t>(size));
    ssize_t got = size == 0 ? 0 : flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) {
      error = errno;
      return false;
    }
  }
}

constexpr char ACCESS_ACL[] = "system.posix_acl_access";
constexpr char DEFAULT_ACL[] = "system.posix_acl_default";

// The ACL as the kernel keeps it in its attribute: a version word, then
// (tag, permissions, id) entries of 8 bytes, little-endian.
constexpr uint16_t ACL_GROUP_OBJ = 0x04, ACL_MASK = 0x10;
constexpr size_t ACL_HEADER = 4, ACL_ENTRY = 8;

uint16_t aclTag(const std::vector<char>& acl, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(acl[at]) | static_cast<unsigned char>(acl[at + 1]) << 8);
}

// Takes away whatever ACL the folder's default gave the new file; none, or
// none possible, is as good, however the removal itself fares.
int removeAcl(int fd) {
  if (fremovexattr(fd, ACCESS_ACL) == 0) return 0;
  int error = errno;
  std::vector<char> acl;
  int looked = 0;
  if (!readAttribute(fd, ACCESS_ACL, acl, looked) && (looked == ENODATA || unsupported(looked))) return 0;
  return error;
}

// What became of from's ACL.
enum class AclGiven { none, given, refused };

// Gives to the ACL of from exactly, or none where from has none. Where the
// group could not be kept, its entry gets no rights. Where the ACL cannot be
// given, groupRights gets what the owning group had in it, which the mode's
// group bits must not exceed.
int copyAcl(int from, int to, bool groupKept, AccessNotKept& notKept, AclGiven& given, mode_t& groupRights) {
  given = AclGiven::none;
  std::vector<char> acl;
  int error = 0;
  if (!readAttribute(from, ACCESS_ACL, acl, error)) {
    if (error == ENODATA || unsupported(error)) return removeAcl(to);
    return error;
  }
  mode_t group = 07, mask = 07;
  for (size_t at = ACL_HEADER; at + ACL_ENTRY <= acl.size(); at += ACL_ENTRY) {
    uint16_t tag = aclTag(acl, at);
    if (tag == ACL_GROUP_OBJ) {
      if (!groupKept) acl[at + 2] = acl[at + 3] = 0;
      group = static_cast<unsigned char>(acl[at + 2]) & 07;
    }
    if (tag == ACL_MASK) mask = static_cast<unsigned char>(acl[at + 2]) & 07;
  }
  if (fsetxattr(to, ACCESS_ACL, acl.data(), acl.size(), 0) == 0) {
    given = AclGiven::given;
    return 0;
  }
  // Never more than from allowed: without its entries, none of the folder's either.
  given = AclGiven::refused;
  notKept.acl = true;
  groupRights = group & mask;
  return removeAcl(to);
}

// Copies from's extended attributes but the ACLs, which copyAcl gives; one
// that cannot be set is kept where to already has it as it is.
int copyAttributes(int from, int to, AccessNotKept& notKept) {
  std::vector<char> names;
  int error = 0;
  if (!readAttributeNames(from, names, error)) return unsupported(error) ? 0 : error;
  std::vector<char> value, there;
  for (size_t at = 0; at < names.size();) {
    std::string name(names.data() + at);
    at += name.size() + 1;
    if (name.empty() || name == ACCESS_ACL || name == DEFAULT_ACL) continue;
    if (!readAttribute(from, name.c_str(), value, error)) {
      if (error != ENODATA) notKept.attributes.push_back(name);  // ENODATA: removed meanwhile
      continue;
    }
    if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0) continue;
    if (!(readAttribute(to, name.c_str(), there, error) && there == value)) notKept.attributes.push_back(name);
  }
  return 0;
}

}  // namespace

int copyAccess(int from, int to, AccessNotKept& notKept) {
  notKept = AccessNotKept{};
  struct stat info, made;
  if (fstat(from, &info) != 0 || fstat(to, &made) != 0) return errno;
  mode_t mode = info.st_mode & 07777;
  // Only root may give a file away. Where the owner cannot be kept, the new
  // file stays the user's own, as a copy they made would, without the set-id
  // bits that belong to the old owner; where the group cannot be kept either,
  // the group the new file has gets none of the old group's rights. A file
  // system that has no owners (FAT) gives every file the same.
  bool groupKept = true;
  if (made.st_uid != info.st_uid || made.st_gid != info.st_gid) {
    if (fchown(to, info.st_uid, info.st_gid) != 0) {
      if (errno != EPERM && !unsupported(errno)) return errno;
      mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
      if (made.st_gid != info.st_gid && fchown(to, static_cast<uid_t>(-1), info.st_gid) != 0) {
        if (errno != EPERM && !unsupported(errno)) return errno;
        groupKept = false;
      }
    }
  }
  // Given before the mode, which then sets the ACL's mask to what from's was:
  // the mode's group bits are the mask where there is an ACL.
  AclGiven given = AclGiven::none;
  mode_t groupRights = 0;
  if (int error = copyAcl(from, to, groupKept, notKept, given, groupRights)) return error;
  if (given == AclGiven::refused) mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | groupRights << 3;
  if (!groupKept && given != AclGiven::given) mode &= ~static_cast<mode_t>(S_IRWXG);
  if (int error = copyAttributes(from, to, notKept)) return error;
  return setMode(to, mode);
}

namespace {

LockResult lockOnce(int fd, int& error) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::locked;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return LockResult::busy;
    error = errno;
    return LockResult::failed;
  }
}

// The same open file for reading and writing, put in fd's place: opened anew
// through the descriptor itself, so that it is the file locked whatever its
// name leads to meanwhile. 0 or errno.
int reopenForWriting(int fd) {
#ifdef __linux__
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  int writable = open(self.c_str(), O_RDWR | O_NONBLOCK | COMMON_FLAGS);
  if (writable < 0) return errno;
  int error = 0;
  struct stat was, now;
  if (fstat(fd, &was) != 0 || fstat(writable, &now) != 0) {
    error = errno;
  } else if (was.st_dev != now.st_dev || was.st_ino != now.st_ino || !S_ISREG(now.st_mode)) {
    error = ESTALE;
  } else {
    int flags = fcntl(writable, F_GETFL);
    if (flags < 0 || fcntl(writable, F_SETFL, flags & ~O_NONBLOCK) != 0 || dup3(writable, fd, O_CLOEXEC) < 0) {
      error = errno;
    }
  }
  close(writable);
  return error;
#else
  (void)fd;
  return EBADF;
#endif
}

}  // namespace

// A local lock takes a descriptor open for reading alone. Where flock is made
// of the network's byte-range locks (NFS), an exclusive one needs the file
// open for writing, and is refused with EBADF on any other: only there is it
// opened for writing, and fd then stands for that descriptor.
LockResult lockExclusive(int fd, int& error) {
  error = 0;
  LockResult locked = lockOnce(fd, error);
  if (locked != LockResult::failed || error != EBADF) return locked;
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) return locked;
  if (int reopened = reopenForWriting(fd)) {
    error = reopened;
    return LockResult::failed;
  }
  error = 0;
  return lockOnce(fd, error);
}

bool namesOpenFile(const char* path, int fd) {
  struct stat named, open;
  if (lstat(path, &named) != 0 || fstat(fd, &open) != 0) return false;
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino && open.st_nlink > 0;
}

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
  return setMode(fd, mode);
}

namespace {

std::string folderOf(const char* path) {
  std::string folder = path;
  size_t slash = folder.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
}

}  // namespace

// Root passes the folder's rule; so does whoever holds the right to act as
// any file's owner, which this cannot see: for them it errs on the safe side.
bool mayRemoveFrom(const char* path, int fd) {
  uid_t self = geteuid();
  if (self == 0) return true;
  struct stat folder, file;
  if (stat(folderOf(path).c_str(), &folder) != 0 || fstat(fd, &file) != 0) return true;  // the call itself will tell
  return !(folder.st_mode & S_ISVTX) || folder.st_uid == self || file.st_uid == self;
}

std::string ownerOf(const char* path) {
  struct stat info;
  if (lstat(path, &info) != 0) return "";
  std::vector<char> buffer(16384);
  struct passwd entry, *found = nullptr;
  if (getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return "uid " + std::to_string(info.st_uid);
}

}  // namespace platform

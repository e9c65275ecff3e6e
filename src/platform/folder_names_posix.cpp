#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>

#include "platform/files.h"
#include "platform/folder_names.h"

namespace platform {
namespace {

#ifdef __linux__
// Not every kernel's headers name these.
constexpr long EXFAT_MAGIC = 0x2011BAB0;
constexpr long NTFS_MAGIC = 0x5346544E;  // ntfs and ntfs3
constexpr long HFS_MAGIC = 0x4244;
constexpr long HFSPLUS_MAGIC = 0x482B;
constexpr long CIFS_MAGIC = 0xFF534D42;
constexpr long SMB2_MAGIC = 0xFE534D42;
constexpr long SMB_MAGIC = 0x517B;
constexpr long V9FS_MAGIC_NUMBER = 0x01021997;  // also a Windows drive seen from WSL
constexpr long FUSE_MAGIC = 0x65735546;
constexpr long F2FS_MAGIC = 0xF2F52010;
constexpr long EXT4_MAGIC = 0xEF53;
constexpr long TMPFS_MAGIC_NUMBER = 0x01021994;
constexpr int CASEFOLD_FLAG = 0x40000000;  // FS_CASEFOLD_FL

// What the file system alone says; for the ones that fold per folder, exact
// here and the folder's flag decides.
NameMatch matchOfFileSystem(long type, bool& perFolder) {
  perFolder = false;
  switch (type) {
    case MSDOS_SUPER_MAGIC:
    case EXFAT_MAGIC:
    case NTFS_MAGIC:
    case HFS_MAGIC:
    case HFSPLUS_MAGIC:
      return NameMatch::folded;
    case FUSE_MAGIC:
    case CIFS_MAGIC:
    case SMB2_MAGIC:
    case SMB_MAGIC:
    case V9FS_MAGIC_NUMBER:
      return NameMatch::unknown;
    case EXT4_MAGIC:
    case F2FS_MAGIC:
    case TMPFS_MAGIC_NUMBER:
      perFolder = true;
      return NameMatch::exact;
    default:
      return NameMatch::exact;
  }
}

// fd is the folder open, or -1 when it could not be read.
int matchOf(const char* path, int fd, NameMatch& match) {
  struct statfs system {};
  if ((fd >= 0 ? fstatfs(fd, &system) : statfs(path, &system)) != 0) return errno;
  bool perFolder = false;
  match = matchOfFileSystem(static_cast<long>(system.f_type), perFolder);
  if (!perFolder) return 0;
  if (fd < 0) {
    match = NameMatch::unknown;
    return 0;
  }
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    // A file system that keeps no flags folds no case.
    match = errno == ENOTTY || errno == ENOTSUP || errno == EINVAL ? NameMatch::exact : NameMatch::unknown;
    return 0;
  }
  // These fold as Unicode's full folding does.
  if (flags & CASEFOLD_FLAG) match = NameMatch::foldedFully;
  return 0;
}
#else
int matchOf(const char* path, int, NameMatch& match) {
  match = NameMatch::exact;
#ifdef _PC_CASE_SENSITIVE
  errno = 0;
  long sensitive = pathconf(path, _PC_CASE_SENSITIVE);
  if (sensitive == 0) match = NameMatch::folded;
  if (sensitive < 0 && errno != 0 && errno != EINVAL) return errno;
#else
  (void)path;
#endif
  return 0;
}
#endif

}  // namespace

int lookAtFolder(const char* path, FolderNames& folder) {
  folder = FolderNames{};
  struct stat status {};
  Descriptor fd(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return error;
    if (stat(path, &status) != 0) return errno;
    if (!S_ISDIR(status.st_mode)) return ENOTDIR;
  } else if (fstat(fd.get(), &status) != 0) {
    return errno;
  }
  folder.identity[0] = static_cast<uint64_t>(status.st_dev);
  folder.identity[1] = static_cast<uint64_t>(status.st_ino);
  return matchOf(path, fd.get(), folder.match);
}

bool nameAsUtf8(const std::string& name, std::string& utf8) {
  utf8 = name;
  return true;
}

}  // namespace platform

// The file layer on POSIX systems: names, and the moves, second names and
// removals that change what they lead to.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/posix_files.h"

namespace platform {

const char FOLDER_SEPARATORS[] = "/";
const int STALE_NAME = ESTALE;
const size_t NAME_LIMIT = NAME_MAX;

namespace {

// How a file system that makes no second names (FAT, exFAT) refuses one.
bool makesNoLinks(int error) { return error == EPERM || unsupported(error); }

// Takes the free name to by an exclusive create, and, while that file is
// still there and locked, as a file being made is, moves from over it: a
// file system without exclusive moves or second names has no other step that
// fails where a name is taken. Until the move the name holds an empty file,
// never a part of from.
int moveOntoFreeName(const char* from, const char* to) {
  int taken = open(to, O_RDONLY | O_CREAT | O_EXCL | COMMON_FLAGS, 0600);
  if (taken < 0) return errno;
  int error = 0;
  // A lock that this file system cannot take leaves the exclusive create alone
  // to hold the name.
  if (flock(taken, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    error = EEXIST;  // claimed by another session meanwhile: theirs now
  } else if (!namesOpenFile(to, taken)) {
    error = EEXIST;
  } else if (std::rename(from, to) != 0) {
    error = errno;
    // The move's failure is what is told; an empty file it cannot take back
    // holds no part of from.
    if (namesOpenFile(to, taken)) unlink(to);
  }
  // Only created and locked: a failed close loses nothing.
  close(taken);
  return error;
}

}  // namespace

int renameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: link() too refuses an existing name.
  if (link(from, to) != 0) {
    if (!makesNoLinks(errno)) return errno;
    return moveOntoFreeName(from, to);
  }
  unlink(from);
  return 0;
}

int removeFile(const char* path) { return unlink(path) == 0 ? 0 : errno; }

int makeFolder(const char* path) { return mkdir(path, 0777) == 0 ? 0 : errno; }

const char* describeError(int error) { return std::strerror(error); }

int linkFile(const char* from, const char* to) { return link(from, to) == 0 ? 0 : errno; }

bool replacedFileStaysReadable() { return true; }

int replaceLockedFile(const char* from, const char* to, int lockedFd) {
  int error = std::rename(from, to) == 0 ? 0 : errno;
  // The held file was only read and locked: a failed close loses nothing.
  if (lockedFd >= 0) close(lockedFd);
  return error;
}

// The shell has expanded whatever patterns there were.
std::vector<std::string> expandNamePattern(const std::string& name) { return {name}; }

std::vector<std::string> namesInFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* open = opendir(folder.empty() ? "." : folder.c_str());
  if (open == nullptr) return names;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(open);
    if (entry == nullptr) break;  // the end, or a failure: what was read is all there is
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  // A folder that was only read loses nothing when its close fails.
  if (closedir(open) != 0) return names;
  return names;
}

}  // namespace platform

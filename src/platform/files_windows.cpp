// The file layer on Windows. Names arrive as narrow strings in the ANSI code
// page, as the C runtime takes them from the command line and hands them to
// fopen; they are widened here for the wide calls. Each handle becomes a C
// runtime descriptor in binary mode, so that the code above works with
// descriptors and streams as it does elsewhere.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/signals.h"
#include "platform/windows_errors.h"

namespace platform {
namespace {

struct Win32Errno {
  DWORD code;
  int error;
};

// The C runtime's mapping, except that device faults are EIO rather than
// EACCES, and the codes it leaves at EINVAL that have a closer errno.
constexpr Win32Errno WIN32_ERRNO_TABLE[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_NO_MORE_FILES, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_BAD_PATHNAME, ENOENT},
    {ERROR_FILENAME_EXCED_RANGE, ENOENT},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EACCES},
    {ERROR_LOCK_VIOLATION, EACCES},
    {ERROR_WRITE_PROTECT, EACCES},
    {ERROR_NETWORK_ACCESS_DENIED, EACCES},
    {ERROR_CANNOT_MAKE, EACCES},
    {ERROR_CURRENT_DIRECTORY, EACCES},
    {ERROR_DRIVE_LOCKED, EACCES},
    {ERROR_SEEK_ON_DEVICE, EACCES},
    {ERROR_NOT_LOCKED, EACCES},
    {ERROR_LOCK_FAILED, EACCES},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_INVALID_TARGET_HANDLE, EBADF},
    {ERROR_DIRECT_ACCESS_HANDLE, EBADF},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_NOT_ENOUGH_QUOTA, ENOMEM},
    {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_FILE_TOO_LARGE, EFBIG},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
    {ERROR_NO_UNICODE_TRANSLATION, EILSEQ},
    {ERROR_OPERATION_ABORTED, EINTR},
    {ERROR_NOT_SUPPORTED, ENOTSUP},
    {ERROR_CRC, EIO},
    {ERROR_READ_FAULT, EIO},
    {ERROR_WRITE_FAULT, EIO},
    {ERROR_GEN_FAILURE, EIO},
    {ERROR_SECTOR_NOT_FOUND, EIO},
    {ERROR_IO_DEVICE, EIO},
    {ERROR_NEGATIVE_SEEK, EINVAL},
    {ERROR_INVALID_PARAMETER, EINVAL},
};

struct ErrorText {
  int error;
  const char* text;
};

// Values that this C runtime's strerror calls unknown, with the texts that
// other systems give them.
constexpr ErrorText EXTRA_ERROR_TEXTS[] = {
    {ELOOP, "Too many levels of symbolic links"},
    {ENOTSUP, "Operation not supported"},
    {EOPNOTSUPP, "Operation not supported"},
    {EOVERFLOW, "Value too large for defined data type"},
    {EWOULDBLOCK, "Resource temporarily unavailable"},
};

// Others may read, write, rename and delete the files as they could elsewhere:
// the lock, not the share mode, keeps a second session off the copy, and the
// delete share lets a copy still open be removed or renamed.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Windows locks are mandatory over the bytes they cover, so the lock covers one
// byte far past the end of any scenery file: others can still read the copy,
// and a second session still finds it locked.
constexpr int64_t LOCK_OFFSET = INT64_MAX - 1;

// The most one ReadFile or WriteFile is asked for.
constexpr size_t MAX_TRANSFER = 1 << 30;

HANDLE handleOf(int fd) {
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// The wide form of a narrow name, or false with error set.
bool widen(const char* path, std::wstring& wide, int& error) {
  int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (length <= 0) {
    error = lastErrno();
    return false;
  }
  wide.assign(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide.data(), length) != length) {
    error = lastErrno();
    return false;
  }
  wide.pop_back();  // the terminator, which length counts
  return true;
}

HANDLE openPath(const char* path, DWORD access, DWORD disposition, DWORD flags, int& error) {
  std::wstring wide;
  if (!widen(path, wide, error)) return INVALID_HANDLE_VALUE;
  HANDLE handle = CreateFileW(wide.c_str(), access, SHARE_ALL, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) error = lastErrno();
  return handle;
}

// For looking at a name: no data access, folders too, and a link as itself.
constexpr DWORD LOOK_FLAGS = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

// What an open handle is. A symbolic link or junction is a link only where the
// handle was opened as the link itself; plainReparse is set for other reparse
// points (cloud and deduplicated files), which hold data and are regular files.
FileKind kindOfHandle(HANDLE handle, int& error, bool* plainReparse = nullptr) {
  error = 0;
  SetLastError(NO_ERROR);  // an unknown type is told from a failure by the last error alone
  DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
    error = lastErrno();
    return FileKind::other;
  }
  if (type == FILE_TYPE_CHAR) return FileKind::device;
  if (type == FILE_TYPE_PIPE) return FileKind::fifo;
  if (type != FILE_TYPE_DISK) return FileKind::other;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    error = lastErrno();
    return FileKind::other;
  }
  bool reparse = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (reparse && IsReparseTagNameSurrogate(tag.ReparseTag)) return FileKind::link;
  if (plainReparse != nullptr) *plainReparse = reparse;
  if (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::directory;
  return FileKind::regular;
}

// Hands handle to the C runtime if it is a regular file; closes it otherwise.
// A link met here was opened as itself and is refused with ELOOP.
Opened adopt(HANDLE handle, int runtimeFlags) {
  Opened result;
  int error = 0;
  FileKind kind = kindOfHandle(handle, error);
  if (error != 0 || kind != FileKind::regular) {
    CloseHandle(handle);
    if (error != 0) {
      result.error = error;
    } else if (kind == FileKind::link) {
      result.error = ELOOP;
    } else {
      result.notRegular = true;
      result.kind = kind;
    }
    return result;
  }
  errno = 0;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), runtimeFlags | _O_BINARY);
  if (fd < 0) {
    result.error = errno != 0 ? errno : EMFILE;
    CloseHandle(handle);
    return result;
  }
  result.fd = fd;
  return result;
}

Opened openedOrFailed(HANDLE handle, int error, int runtimeFlags) {
  if (handle == INVALID_HANDLE_VALUE) {
    Opened failed;
    failed.error = error;
    return failed;
  }
  return adopt(handle, runtimeFlags);
}

bool identify(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) != 0;
}

bool sameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Whether the file that path leads to (links followed unless asLink) is the one
// described by open.
bool pathIsFile(const char* path, const BY_HANDLE_FILE_INFORMATION& open, bool asLink) {
  int error = 0;
  DWORD flags = asLink ? LOOK_FLAGS : FILE_FLAG_BACKUP_SEMANTICS;
  HANDLE handle = openPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, flags, error);
  BY_HANDLE_FILE_INFORMATION named{};
  bool same = identify(handle, named) && sameIdentity(named, open);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return same;
}

OVERLAPPED overlappedAt(int64_t position) {
  OVERLAPPED at{};
  auto offset = static_cast<uint64_t>(position);
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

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

// A name for a temporary file that is unlikely to be taken: six letters or
// digits from the clock, the process and a count.
std::string randomSuffix() {
  static uint64_t state = 0;
  LARGE_INTEGER now{};
  if (!QueryPerformanceCounter(&now)) now.QuadPart = static_cast<LONGLONG>(GetTickCount64());
  state += 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(now.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 40);
  uint64_t mixed = state;
  mixed = (mixed ^ (mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
  mixed = (mixed ^ (mixed >> 27)) * 0x94D049BB133111EBull;
  mixed ^= mixed >> 31;
  const char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 6; ++i, mixed /= 36) suffix += LETTERS[mixed % 36];
  return suffix;
}

constexpr int NAME_ATTEMPTS = 100;

extern "C" void ignoreInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {}

std::atomic<const char*> partialFile{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

}  // namespace

int errnoFromWin32(unsigned long code) {
  for (const Win32Errno& entry : WIN32_ERRNO_TABLE) {
    if (entry.code == code) return entry.error;
  }
  return EINVAL;  // as the C runtime answers codes it does not know
}

int lastErrno() { return errnoFromWin32(GetLastError()); }

void guardStandardDescriptors() {
  // A bad descriptor or argument given to the C runtime comes back as an error,
  // as on other systems, instead of ending the program.
  _set_invalid_parameter_handler(ignoreInvalidParameter);
  constexpr DWORD STANDARD_HANDLES[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd = 0; fd <= 2; ++fd) {
    intptr_t held = _get_osfhandle(fd);
    if (held == -1 || held == -2) {  // -2: started without that handle
      // The lowest free descriptor is this one, since the lower ones are open.
      int opened = _open("NUL", _O_RDWR | _O_BINARY);
      if (opened >= 0 && opened != fd) {
        _dup2(opened, fd);
        _close(opened);
      }
    }
    // The system's own standard handle follows, for whatever asks it directly.
    HANDLE standard = GetStdHandle(STANDARD_HANDLES[fd]);
    if (standard == nullptr || standard == INVALID_HANDLE_VALUE) {
      HANDLE now = handleOf(fd);
      if (now != INVALID_HANDLE_VALUE) SetStdHandle(STANDARD_HANDLES[fd], now);
    }
  }
}

FileKind kindOf(const char* path, int& error) {
  error = 0;
  HANDLE handle = openPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, LOOK_FLAGS, error);
  if (handle == INVALID_HANDLE_VALUE) {
    if (error == ENOENT) {
      error = 0;
      return FileKind::missing;
    }
    return FileKind::other;
  }
  FileKind kind = kindOfHandle(handle, error);
  CloseHandle(handle);
  return kind;
}

const char* kindName(FileKind kind) {
  switch (kind) {
    case FileKind::missing: return "missing";
    case FileKind::regular: return "a regular file";
    case FileKind::directory: return "a directory";
    case FileKind::fifo: return "a pipe";
    case FileKind::socket: return "a socket";
    case FileKind::device: return "a device";
    case FileKind::link: return "a symbolic link";
    case FileKind::other: break;
  }
  return "not a regular file";
}

bool sameFile(const char* a, const char* b) {
  if (std::strcmp(a, b) == 0) return true;
  std::wstring wideA, wideB;
  int error = 0;
  if (!widen(a, wideA, error) || !widen(b, wideB, error)) return false;
  // Names differing only in case name one file here.
  if (CompareStringOrdinal(wideA.c_str(), -1, wideB.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
  HANDLE first = openPath(a, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, error);
  BY_HANDLE_FILE_INFORMATION info{};
  bool same = identify(first, info) && pathIsFile(b, info, false);
  if (first != INVALID_HANDLE_VALUE) CloseHandle(first);
  return same;
}

Opened openForReading(const char* path) {
  int error = 0;
  // Backup semantics let a folder open, so that it is refused as a folder.
  HANDLE handle = openPath(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                           error);
  return openedOrFailed(handle, error, _O_RDONLY);
}

Opened createExclusive(const char* path) {
  int error = 0;
  HANDLE handle = openPath(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, error);
  return openedOrFailed(handle, error, 0);
}

Opened openForUpdate(const char* path) {
  Opened refused;
  // Looked at as itself first, so that a link is never opened for writing.
  HANDLE look = openPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, LOOK_FLAGS, refused.error);
  if (look == INVALID_HANDLE_VALUE) return refused;
  bool plainReparse = false;
  FileKind kind = kindOfHandle(look, refused.error, &plainReparse);
  CloseHandle(look);
  if (refused.error != 0) return refused;
  if (kind == FileKind::link) {
    refused.error = ELOOP;
    return refused;
  }
  if (kind != FileKind::regular) {
    refused.notRegular = true;
    refused.kind = kind;
    return refused;
  }
  // Still as itself: a link put in the file's place meanwhile is opened as the
  // link, found by adopt and closed unwritten. A reparse point that holds data
  // must be opened through the system's handling of it.
  int error = 0;
  DWORD flags = plainReparse ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = openPath(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, flags, error);
  return openedOrFailed(handle, error, 0);
}

Opened createBeside(const char* finalPath, std::string& tempPath) {
  std::string folder = finalPath;
  size_t end = folder.find_last_of("/\\:");
  folder = end == std::string::npos ? std::string() : folder.substr(0, end + 1);
  Opened result;
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    std::string candidate = folder + ".sc1resize-" + randomSuffix();
    result = createExclusive(candidate.c_str());
    if (result.ok()) tempPath = candidate;
    if (result.error != EEXIST) break;
  }
  return result;
}

LockResult lockExclusive(int fd, int& error) {
  error = 0;
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE) {
    error = EBADF;
    return LockResult::failed;
  }
  OVERLAPPED at = overlappedAt(LOCK_OFFSET);
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return LockResult::locked;
  DWORD code = GetLastError();
  if (code == ERROR_LOCK_VIOLATION) return LockResult::busy;
  error = errnoFromWin32(code);
  return LockResult::failed;
}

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

int64_t fileSize(int fd, int& error) {
  error = 0;
  HANDLE handle = handleOf(fd);
  LARGE_INTEGER size{};
  if (handle != INVALID_HANDLE_VALUE && GetFileSizeEx(handle, &size)) return size.QuadPart;
  error = handle == INVALID_HANDLE_VALUE ? EBADF : lastErrno();
  return -1;
}

bool namesOpenFile(const char* path, int fd) {
  BY_HANDLE_FILE_INFORMATION open{};
  return identify(handleOf(fd), open) && pathIsFile(path, open, true);
}

namespace {

int moveFile(const char* from, const char* to, DWORD flags) {
  std::wstring wideFrom, wideTo;
  int error = 0;
  if (!widen(from, wideFrom, error) || !widen(to, wideTo, error)) return error;
  return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags | MOVEFILE_WRITE_THROUGH) ? 0 : lastErrno();
}

}  // namespace


int renameNoReplace(const char* from, const char* to) { return moveFile(from, to, 0); }

int removeFile(const char* path) {
  std::wstring wide;
  int error = 0;
  if (!widen(path, wide, error)) return error;
  return DeleteFileW(wide.c_str()) ? 0 : lastErrno();
}

int closeFile(int fd) { return _close(fd) == 0 ? 0 : errno; }

const char* describeError(int error) {
  for (const ErrorText& extra : EXTRA_ERROR_TEXTS) {
    if (extra.error == error) return extra.text;
  }
  return std::strerror(error);
}

void setPartialFile(const char* path) { partialFile.store(path); }

// Runs on the thread that the system starts for a break, where anything may be
// called. The copy is still open on the main thread; the delete share lets it
// go, and it vanishes once closed. Nothing is left to tell a failure to.
void removePartialFileAfterBreak() {
  const char* path = partialFile.load();
  if (path != nullptr) removeFile(path);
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

// New files get the folder's inherited permissions, the same for every way of
// creating them here, so there is nothing to change.
int setCreatedFileMode(int) { return 0; }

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

// Windows refuses to replace a file that is open, even by this process.
int replaceLockedFile(const char* from, const char* to, int lockedFd) {
  // The held file was only read and locked: a failed close loses nothing.
  if (lockedFd >= 0) _close(lockedFd);
  return moveFile(from, to, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace platform

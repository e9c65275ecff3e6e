// The file layer on Windows. Names arrive as narrow strings in the ANSI code
// page, as the C runtime takes them from the command line and hands them to
// fopen; they are widened here for the wide calls. Each handle becomes a C
// runtime descriptor in binary mode, so that the code above works with
// descriptors and streams as it does elsewhere. This file: opening a file as
// itself, what a file is and whether two are one, locks, access, and the
// system's errors as errno values.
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
    {ERROR_PIPE_NOT_CONNECTED, EPIPE},  // as Wine tells a write to a pipe whose reader has gone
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

// Windows locks are mandatory over the bytes they cover, so the lock covers one
// byte far past the end of any scenery file: others can still read the copy,
// and a second session still finds it locked.
constexpr int64_t LOCK_OFFSET = INT64_MAX - 1;

}  // namespace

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

FileKind kindOfHandle(HANDLE handle, int& error, bool* plainReparse) {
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

namespace {

// The layer's own record of each descriptor it made: its handle and the
// identity of its file when it was opened. Wine reads a volume serial of 0
// through a handle whose file was renamed by its path since (it finds the
// volume by the name the file was opened under). A file never leaves its
// volume, so the serial read at the open stands in, for as long as the
// descriptor still holds that handle to a file of the same id.
// Every worker opens, closes and looks at its own descriptors at once, so the
// record is only touched under openedFilesLock, and only for a moment: no
// call to the system is made while it is held.
struct OpenedFile {
  HANDLE handle = nullptr;
  FileIdentity identity;
};
std::mutex openedFilesLock;
std::vector<OpenedFile> openedFiles;  // by descriptor, under openedFilesLock

void recordOpened(int fd, HANDLE handle, const FileIdentity& identity) {
  if (fd < 0) return;
  std::lock_guard<std::mutex> guard(openedFilesLock);
  if (openedFiles.size() <= static_cast<size_t>(fd)) openedFiles.resize(static_cast<size_t>(fd) + 1);
  openedFiles[static_cast<size_t>(fd)] = OpenedFile{handle, identity};
}

void forgetOpened(int fd) {
  std::lock_guard<std::mutex> guard(openedFilesLock);
  if (fd >= 0 && static_cast<size_t>(fd) < openedFiles.size()) openedFiles[static_cast<size_t>(fd)] = OpenedFile{};
}

// A copy of what the record knows of fd; an empty one when nothing.
OpenedFile recordOf(int fd) {
  std::lock_guard<std::mutex> guard(openedFilesLock);
  if (fd < 0 || static_cast<size_t>(fd) >= openedFiles.size()) return OpenedFile{};
  return openedFiles[static_cast<size_t>(fd)];
}

// Called as the descriptor is made, while the name it was opened by still
// leads to its file.
void rememberOpened(int fd, HANDLE handle) {
  FileIdentity identity;
  if (readIdentity(handle, identity)) {
    recordOpened(fd, handle, identity);
  } else {
    forgetOpened(fd);
  }
}

// The identity of the file open as fd.
bool identityOf(int fd, FileIdentity& identity) {
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE || !readIdentity(handle, identity)) return false;
  if (identity.volume == 0) {
    OpenedFile opened = recordOf(fd);
    FileIdentity atOpen = opened.identity;
    atOpen.volume = 0;
    if (opened.handle == handle && atOpen == identity) identity.volume = opened.identity.volume;
  }
  return true;
}

// The identity of the file that path leads to (links followed unless asLink).
bool identityAt(const char* path, bool asLink, FileIdentity& identity) {
  int error = 0;
  DWORD flags = asLink ? LOOK_FLAGS : FILE_FLAG_BACKUP_SEMANTICS;
  HANDLE handle = openPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, flags, error);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool known = readIdentity(handle, identity);
  CloseHandle(handle);
  return known;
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
  rememberOpened(fd, handle);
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

extern "C" void ignoreInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {}

// Whole seconds and nanoseconds since 1601 of a Windows time, in 100 ns ticks.
void splitTime(int64_t ticks, int64_t (&time)[2]) {
  time[0] = ticks / 10000000;
  time[1] = ticks % 10000000 * 100;
}

int64_t ticksOf(FILETIME time) {
  return static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

}  // namespace

OVERLAPPED overlappedAt(int64_t position) {
  OVERLAPPED at{};
  auto offset = static_cast<uint64_t>(position);
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

int errnoFromWin32(unsigned long code) {
  for (const Win32Errno& entry : WIN32_ERRNO_TABLE) {
    if (entry.code == code) return entry.error;
  }
  return EINVAL;  // as the C runtime answers codes it does not know
}

int lastErrno() { return errnoFromWin32(GetLastError()); }

bool readIdentity(HANDLE handle, FileIdentity& identity) {
  FILE_ID_INFO full{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &full, sizeof full)) {
    static_assert(sizeof full.FileId.Identifier == sizeof identity.id);
    identity.volume = full.VolumeSerialNumber;
    std::memcpy(identity.id, full.FileId.Identifier, sizeof identity.id);
    // All zeros or all ones: the volume keeps no such id; perhaps the index.
    constexpr uint64_t ALL_ONES = ~uint64_t{0};
    bool none =
        (identity.id[0] == 0 && identity.id[1] == 0) || (identity.id[0] == ALL_ONES && identity.id[1] == ALL_ONES);
    if (!none) return true;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.id[0] = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.id[1] = 0;
  return true;
}

int markForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFO deleted{};
  deleted.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &deleted, sizeof deleted) ? 0 : lastErrno();
}

bool guardStandardDescriptors(bool& outputWasClosed) {
  outputWasClosed = false;
  // A bad descriptor or argument given to the C runtime comes back as an error,
  // as on other systems, instead of ending the program.
  _set_invalid_parameter_handler(ignoreInvalidParameter);
  constexpr DWORD STANDARD_HANDLES[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd = 0; fd <= 2; ++fd) {
    intptr_t osHandle = _get_osfhandle(fd);
    if (osHandle == -1 || osHandle == -2) {  // -2: started without that handle
      if (fd == 1) outputWasClosed = true;
      // The lowest free descriptor is this one, since the lower ones are open.
      int opened = _open("NUL", _O_RDWR | _O_BINARY);
      if (opened < 0) return false;
      if (opened != fd) {
        int moved = _dup2(opened, fd);
        _close(opened);
        if (moved != 0) return false;
      }
    }
    // The system's own standard handle follows, for whatever asks it directly.
    HANDLE standard = GetStdHandle(STANDARD_HANDLES[fd]);
    if (standard == nullptr || standard == INVALID_HANDLE_VALUE) {
      HANDLE now = handleOf(fd);
      if (now == INVALID_HANDLE_VALUE || !SetStdHandle(STANDARD_HANDLES[fd], now)) return false;
    }
  }
  return true;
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
    case FileKind::missing:
      return "missing";
    case FileKind::regular:
      return "a regular file";
    case FileKind::directory:
      return "a directory";
    case FileKind::fifo:
      return "a pipe";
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
  std::wstring wideA, wideB;
  int error = 0;
  if (!widen(a, wideA, error) || !widen(b, wideB, error)) return false;
  // Names differing only in case name one file here.
  if (CompareStringOrdinal(wideA.c_str(), -1, wideB.c_str(), -1, TRUE) == CSTR_EQUAL) return true;
  FileIdentity first, second;
  return identityAt(a, false, first) && identityAt(b, false, second) && first == second;
}

Opened openForReading(const char* path) {
  int error = 0;
  // Backup semantics let a folder open, so that it is refused as a folder.
  HANDLE handle =
      openPath(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, error);
  return openedOrFailed(handle, error, _O_RDONLY);
}

Opened createExclusive(const char* path) {
  int error = 0;
  // WRITE_DAC: the file it replaces gives it its DACL. A share that lets its
  // users change files but not their permissions refuses that: then without.
  HANDLE handle = openPath(path, GENERIC_READ | GENERIC_WRITE | WRITE_DAC, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, error);
  if (handle == INVALID_HANDLE_VALUE && error == EACCES) {
    handle = openPath(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, error);
  }
  return openedOrFailed(handle, error, 0);
}

namespace {

// An existing regular file, never through a symbolic link or junction (ELOOP).
Opened openAsItself(const char* path, DWORD access, int runtimeFlags) {
  Opened refused;
  // Looked at as itself first, so that a link is never opened for its target.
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
  // link, found by adopt and closed untouched. A reparse point that holds data
  // must be opened through the system's handling of it.
  int error = 0;
  DWORD flags = plainReparse ? 0 : FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = openPath(path, access, OPEN_EXISTING, flags, error);
  return openedOrFailed(handle, error, runtimeFlags);
}

}  // namespace

Opened openForUpdate(const char* path) { return openAsItself(path, GENERIC_READ | GENERIC_WRITE, 0); }

// The share mode lets others read and write it as before, and lets the rename
// that publishes a new file replace it.
Opened openToClaim(const char* path) { return openAsItself(path, GENERIC_READ, _O_RDONLY); }

bool sameOpenFile(int a, int b) {
  FileIdentity first, second;
  return identityOf(a, first) && identityOf(b, second) && first == second;
}

int fileState(int fd, FileState& state) {
  HANDLE handle = handleOf(fd);
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO times{};
  FileIdentity identity;
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  if (!GetFileInformationByHandle(handle, &info) || !identityOf(fd, identity) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times)) {
    return lastErrno();
  }
  state = FileState{};
  state.identity[0] = identity.volume;
  state.identity[1] = identity.id[0];
  state.identity[2] = identity.id[1];
  state.size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  splitTime(ticksOf(info.ftLastWriteTime), state.modified);
  // The change time that the system keeps, which the time-setting calls leave.
  splitTime(times.ChangeTime.QuadPart, state.changed);
  state.names = info.nNumberOfLinks;
  return 0;
}

// The replaced file's DACL, as it is, with the flags that say which of its
// entries came from the folder: the calls that take a descriptor as it is,
// not those that take the folder's inheritable entries anew, which could add
// to the file what it never had. The new file belongs to whoever made it, as
// a copy they made would: giving it away needs a privilege. The one attribute
// that could matter, read-only, never needs copying: a read-only file at the
// name makes the replacing move fail with EACCES, so a replaced file was
// always writable, like the new one.
namespace {

// The DACL part of the security descriptor of the file open as handle, as it
// is kept; 0 or the system's error code.
DWORD readDacl(HANDLE handle, std::vector<unsigned char>& descriptor) {
  DWORD needed = 0;
  descriptor.clear();
  for (;;) {
    if (GetKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION, descriptor.data(),
                                static_cast<DWORD>(descriptor.size()), &needed)) {
      descriptor.resize(needed);
      return 0;
    }
    DWORD code = GetLastError();
    if (code != ERROR_INSUFFICIENT_BUFFER || needed <= descriptor.size()) return code;
    descriptor.resize(needed);
  }
}

}  // namespace

int copyAccess(int from, int to, AccessNotKept& notKept) {
  notKept = AccessNotKept{};
  HANDLE source = handleOf(from);
  HANDLE made = handleOf(to);
  if (source == INVALID_HANDLE_VALUE || made == INVALID_HANDLE_VALUE) return EBADF;
  std::vector<unsigned char> wanted, there;
  if (DWORD code = readDacl(source, wanted)) {
    // A volume without access control (FAT) has none to keep.
    if (code != ERROR_NOT_SUPPORTED && code != ERROR_INVALID_FUNCTION) notKept.acl = true;
    return 0;
  }
  // Most often the folder gave the new file what the old one had.
  if (readDacl(made, there) == 0 && there == wanted) return 0;
  if (!SetKernelObjectSecurity(made, DACL_SECURITY_INFORMATION, wanted.data())) notKept.acl = true;
  return 0;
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

bool namesOpenFile(const char* path, int fd) {
  HANDLE handle = handleOf(fd);
  FileIdentity open, named;
  if (!identityOf(fd, open)) return false;
  // A file marked for deletion still has its name until its last handle closes.
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) return false;
  if (standard.DeletePending || standard.NumberOfLinks == 0) return false;
  return identityAt(path, true, named) && named == open;
}

int closeFile(int fd) {
  forgetOpened(fd);
  return _close(fd) == 0 ? 0 : errno;
}

// The copy shares the handle's file object: its position and its lock.
// The C runtime's streams run out first: what it allows of them.
int openFileLimit() { return _getmaxstdio(); }

int duplicateDescriptor(int fd) {
  int copy = _dup(fd);
  if (copy < 0) return copy;
  // A new handle to the same file: it takes over what the original's record knows.
  FileIdentity identity;
  if (identityOf(fd, identity)) {
    recordOpened(copy, handleOf(copy), identity);
  } else {
    forgetOpened(copy);
  }
  return copy;
}

// New files get the folder's inherited permissions, the same for every way of
// creating them here, so there is nothing to change.
int setCopiedFileMode(int, int, const char*) { return 0; }

}  // namespace platform

// The file layer on Windows. Names arrive as narrow strings in the ANSI code
// page, as the C runtime takes them from the command line and hands them to
// fopen; they are widened here for the wide calls. Each handle becomes a C
// runtime descriptor in binary mode, so that the code above works with
// descriptors and streams as it does elsewhere.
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

// This C runtime has no ESTALE; a value far past its own stands in.
constexpr int STALE_NAME_VALUE = 2001;
// A file that removeFile moved aside and could neither delete nor put back.
constexpr int LEFT_ASIDE_VALUE = 2002;

struct ErrorText {
  int error;
  const char* text;
};

// Values that this C runtime's strerror calls unknown, with the texts that
// other systems give them.
constexpr ErrorText EXTRA_ERROR_TEXTS[] = {
    {ELOOP, "Too many levels of symbolic links"},      {ENOTSUP, "Operation not supported"},
    {EOPNOTSUPP, "Operation not supported"},           {EOVERFLOW, "Value too large for defined data type"},
    {EWOULDBLOCK, "Resource temporarily unavailable"}, {STALE_NAME_VALUE, "Stale file handle"},
};

// Windows locks are mandatory over the bytes they cover, so the lock covers one
// byte far past the end of any scenery file: others can still read the copy,
// and a second session still finds it locked.
constexpr int64_t LOCK_OFFSET = INT64_MAX - 1;

// How many names removeFile tries for a file it moves aside.
constexpr int ASIDE_ATTEMPTS = 16;

// The most one ReadFile or WriteFile is asked for.
constexpr size_t MAX_TRANSFER = 1 << 30;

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

namespace {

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

extern "C" void ignoreInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {}

// Whole seconds and nanoseconds since 1601 of a Windows time, in 100 ns ticks.
void splitTime(int64_t ticks, int64_t (&time)[2]) {
  time[0] = ticks / 10000000;
  time[1] = ticks % 10000000 * 100;
}

int64_t ticksOf(FILETIME time) {
  return static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Whether name (the last part of a path, its trailing dots and spaces already
// cut) is one that Windows gives a device in every folder, whatever follows
// its first dot.
bool isDeviceName(std::wstring_view name) {
  name = name.substr(0, name.find(L'.'));
  while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
  auto sameLetters = [](std::wstring_view text, std::wstring_view upperWord) {
    if (text.size() != upperWord.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      wchar_t c = text[i] >= L'a' && text[i] <= L'z' ? static_cast<wchar_t>(text[i] - L'a' + L'A') : text[i];
      if (c != upperWord[i]) return false;
    }
    return true;
  };
  for (std::wstring_view word : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (sameLetters(name, word)) return true;
  }
  if (name.size() != 4) return false;
  std::wstring_view stem = name.substr(0, 3);
  wchar_t digit = name[3];
  // The superscript digits one, two and three count as digits here too.
  bool numbered = (digit >= L'1' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  return numbered && (sameLetters(stem, L"COM") || sameLetters(stem, L"LPT"));
}

}  // namespace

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

const char FOLDER_SEPARATORS[] = "\\/:";
const int STALE_NAME = STALE_NAME_VALUE;
const size_t NAME_LIMIT = 255;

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

const char* reservedNameReason(const char* path) {
  std::wstring wide;
  int error = 0;
  // A name that cannot be widened is refused by the open, with its own error.
  if (!widen(path, wide, error)) return nullptr;
  std::wstring_view rest = wide;
  // The namespaces that take a name as it is, then the drive.
  for (std::wstring_view prefix : {L"\\\\?\\", L"\\\\.\\", L"//?/", L"//./"}) {
    if (rest.substr(0, prefix.size()) == prefix) {
      rest.remove_prefix(prefix.size());
      break;
    }
  }
  if (rest.size() >= 2 && rest[1] == L':' &&
      ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z'))) {
    rest.remove_prefix(2);
  }
  if (rest.find(L':') != std::wstring_view::npos) return "names a stream of another file; it cannot be the output file";
  size_t last = rest.size();
  while (last > 0 && !isSeparator(rest[last - 1])) --last;
  std::wstring_view name = rest.substr(last);
  // Windows drops trailing dots and spaces from the last part of a name.
  while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.remove_suffix(1);
  if (isDeviceName(name)) return "is the name of a device on Windows, not of a file; it cannot be the output file";
  return nullptr;
}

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

namespace {

int moveFile(const char* from, const char* to, DWORD flags) {
  std::wstring wideFrom, wideTo;
  int error = 0;
  if (!widen(from, wideFrom, error) || !widen(to, wideTo, error)) return error;
  return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags | MOVEFILE_WRITE_THROUGH) ? 0 : lastErrno();
}

}  // namespace

int renameNoReplace(const char* from, const char* to) { return moveFile(from, to, 0); }

namespace {

// Renames the file open as handle (with DELETE access) to the full path to.
// (Wine takes a name without a folder to be in the current folder, not in the
// file's own.) 0, or the errno of the failure.
int renameOpenFile(HANDLE handle, const std::wstring& to) {
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, to.data(), to.size() * sizeof(wchar_t));
  return SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) ? 0 : lastErrno();
}

// The full form of path, or false with error set.
bool fullPath(const std::wstring& path, std::wstring& full, int& error) {
  DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) {
    error = lastErrno();
    return false;
  }
  full.assign(length, L'\0');
  DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) {
    error = written == 0 ? lastErrno() : EINVAL;
    return false;
  }
  full.resize(written);
  return true;
}

// What describeError tells for LEFT_ASIDE: where a removal that could neither
// delete a file nor put it back left it, and why. Each text is kept for the
// rest of the run, under leftAsideLock, so that what describeError gave stays
// whole whatever another thread's removal does; each thread is told of its own
// last one, and a thread that had none of the run's last one.
std::mutex leftAsideLock;
std::list<std::string> leftAsideTexts;                   // under leftAsideLock; never shortened
const std::string* lastLeftAside = nullptr;              // the run's, under leftAsideLock
thread_local const std::string* ownLeftAside = nullptr;  // this thread's

void keepLeftAsideText(std::string text) {
  std::lock_guard<std::mutex> guard(leftAsideLock);
  leftAsideTexts.push_back(std::move(text));
  lastLeftAside = &leftAsideTexts.back();
  ownLeftAside = lastLeftAside;
}

const char* leftAsideText() {
  if (ownLeftAside != nullptr) return ownLeftAside->c_str();
  std::lock_guard<std::mutex> guard(leftAsideLock);
  return lastLeftAside != nullptr ? lastLeftAside->c_str() : "cannot be deleted, and is left aside";
}

}  // namespace

// Frees the name at once, even while the file is open: the file is moved
// aside to a name of its own in the same folder, then deleted there. Older
// systems and Wine keep the name of a file deleted while open until its last
// handle closes, which would keep a new file off the name and hide that the
int makeFolder(const char* path) {
  std::wstring wide;
  int error = 0;
  if (!widen(path, wide, error)) return error;
  return CreateDirectoryW(wide.c_str(), nullptr) ? 0 : lastErrno();
}

// old one is gone. Both steps go through one handle, so that they meet the
// same file. Where it cannot be moved aside, it is deleted where it is.
int removeFile(const char* path) {
  std::wstring wide, full;
  int error = 0;
  if (!widen(path, wide, error) || !fullPath(wide, full, error)) return error;
  HANDLE handle =
      CreateFileW(full.c_str(), DELETE | FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING, LOOK_FLAGS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastErrno();
  FileKind kind = kindOfHandle(handle, error);
  if (error != 0 || kind == FileKind::directory) {
    CloseHandle(handle);
    return error != 0 ? error : EISDIR;  // as a file's removal meets a folder elsewhere
  }
  static std::atomic<unsigned> asideCount{0};
  std::wstring aside;
  for (int attempt = 0; attempt < ASIDE_ATTEMPTS; ++attempt) {
    std::wstring tried =
        full + L".removed-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(asideCount++);
    int moved = renameOpenFile(handle, tried);
    if (moved == 0) aside = tried;
    if (moved != EEXIST) break;
  }
  int deleted = markForDeletion(handle);
  if (deleted != 0 && !aside.empty() && renameOpenFile(handle, full) != 0) {
    // Neither deleted nor back under its name: say where it is.
    std::string narrow(aside.size() * 4 + 1, '\0');
    int length = WideCharToMultiByte(CP_ACP, 0, aside.c_str(), -1, narrow.data(), static_cast<int>(narrow.size()),
                                     nullptr, nullptr);
    narrow.resize(length > 0 ? static_cast<size_t>(length) - 1 : 0);
    keepLeftAsideText(std::string("cannot be deleted (") + describeError(deleted) + "), and is left as " + narrow);
    deleted = LEFT_ASIDE_VALUE;
  }
  CloseHandle(handle);
  return deleted;
}

// The C runtime gives no errno of its own to a write to a pipe whose reader has
// gone: EINVAL, with the system's code kept beside it.
int streamWriteError(int fd, int error) {
  if (error != EINVAL) return error;
  HANDLE handle = handleOf(fd);
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_PIPE) return error;
  return errnoFromWin32(_doserrno) == EPIPE ? EPIPE : error;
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

const char* describeError(int error) {
  if (error == LEFT_ASIDE_VALUE) return leftAsideText();
  for (const ErrorText& extra : EXTRA_ERROR_TEXTS) {
    if (extra.error == error) return extra.text;
  }
  return std::strerror(error);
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
int setCopiedFileMode(int, int, const char*) { return 0; }

// No second names here: a file stays open under one while the other is
// replaced, which this system refuses, so the callers copy or move instead.
int linkFile(const char*, const char*) { return ENOTSUP; }

// A file open here cannot be replaced.
// A folder's permissions here decide for every file in it alike, and the
// move that replaces one tells a refusal itself.
bool mayRemoveFrom(const char*, int) { return true; }

// A file another user's run left is refused as not to be opened, which is
// what the messages tell here.
std::string ownerOf(const char*) { return ""; }

bool replacedFileStaysReadable() { return false; }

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

// Windows refuses to replace a file that is open, even by this process.
int replaceLockedFile(const char* from, const char* to, int lockedFd) {
  // The held file was only read and locked: a failed close loses nothing.
  if (lockedFd >= 0) closeFile(lockedFd);
  return moveFile(from, to, MOVEFILE_REPLACE_EXISTING);
}

// Patterns in the last part only, as the Windows shells' own commands take
// them; matches in the order of their names, and never "." or "..".
std::vector<std::string> expandNamePattern(const std::string& name) {
  size_t last = name.find_last_of("\\/:");
  std::string folder = last == std::string::npos ? "" : name.substr(0, last + 1);
  if (name.find_first_of("*?", folder.size()) == std::string::npos) return {name};
  std::wstring wide;
  int error = 0;
  if (!widen(name.c_str(), wide, error)) return {name};
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(wide.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return {name};
  std::vector<std::string> names;
  do {
    std::wstring_view part = found.cFileName;
    if (part == L"." || part == L"..") continue;
    int size = WideCharToMultiByte(CP_ACP, 0, found.cFileName, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) continue;
    std::string narrow(static_cast<size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, found.cFileName, -1, narrow.data(), size, nullptr, nullptr);
    names.push_back(folder + narrow);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  if (names.empty()) return {name};
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace platform

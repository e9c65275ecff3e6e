// The file layer on Windows: names, and the moves and removals that change
// what they lead to.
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

// How many names removeFile tries for a file it moves aside.
constexpr int ASIDE_ATTEMPTS = 16;

}  // namespace

namespace {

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

const char FOLDER_SEPARATORS[] = "\\/:";
const int STALE_NAME = STALE_NAME_VALUE;
const size_t NAME_LIMIT = 255;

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

int makeFolder(const char* path) {
  std::wstring wide;
  int error = 0;
  if (!widen(path, wide, error)) return error;
  return CreateDirectoryW(wide.c_str(), nullptr) ? 0 : lastErrno();
}

// Frees the name at once, even while the file is open: the file is moved
// aside to a name of its own in the same folder, then deleted there. Older
// systems and Wine keep the name of a file deleted while open until its last
// handle closes, which would keep a new file off the name and hide that the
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

const char* describeError(int error) {
  if (error == LEFT_ASIDE_VALUE) return leftAsideText();
  for (const ErrorText& extra : EXTRA_ERROR_TEXTS) {
    if (extra.error == error) return extra.text;
  }
  return std::strerror(error);
}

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

std::vector<std::string> namesInFolder(const std::string& folder) {
  bool separated = folder.empty() || std::string_view("\\/:").find(folder.back()) != std::string_view::npos;
  std::string prefix = separated ? folder : folder + "\\";
  std::string pattern = prefix + "*";
  std::vector<std::string> names = expandNamePattern(pattern);
  // A pattern that matches nothing comes back as it is; no file is named "*".
  if (names.size() == 1 && names[0] == pattern) return {};
  for (std::string& name : names) name.erase(0, prefix.size());
  return names;
}

}  // namespace platform

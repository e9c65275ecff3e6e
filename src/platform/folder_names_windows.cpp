#include <windows.h>

#include <cerrno>

#include "platform/folder_names.h"
#include "platform/windows_errors.h"
#include "platform/windows_files.h"

namespace platform {
namespace {

// FILE_CS_FLAG_CASE_SENSITIVE_DIR, which not every SDK's headers name.
constexpr ULONG CASE_SENSITIVE_FOLDER = 0x1;

}  // namespace

int lookAtFolder(const char* path, FolderNames& folder) {
  folder = FolderNames{};
  std::wstring wide;
  int error = 0;
  if (!widen(path, wide, error)) return error;
  HANDLE handle = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastErrno();
  BY_HANDLE_FILE_INFORMATION info{};
  FileIdentity identity;
  if (!GetFileInformationByHandle(handle, &info) || !readIdentity(handle, identity)) {
    error = lastErrno();
    CloseHandle(handle);
    return error;
  }
  folder.identity[0] = identity.volume;
  folder.identity[1] = identity.id[0];
  folder.identity[2] = identity.id[1];
  // Windows opens names whatever their case, on every file system, unless a
  // folder is marked otherwise (and Wine does so over the file systems it
  // finds, whatever they are).
  folder.match = NameMatch::folded;
  FILE_CASE_SENSITIVE_INFO sensitive{};
  if (GetFileInformationByHandleEx(handle, FileCaseSensitiveInfo, &sensitive, sizeof sensitive) &&
      (sensitive.Flags & CASE_SENSITIVE_FOLDER) != 0) {
    folder.match = NameMatch::exact;
  }
  CloseHandle(handle);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  return 0;
}

bool nameAsUtf8(const std::string& name, std::string& utf8) {
  std::wstring wide;
  int error = 0;
  if (!widen(name.c_str(), wide, error)) return false;
  utf8.clear();
  if (wide.empty()) return true;
  int wideLength = static_cast<int>(wide.size());
  int length =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return false;
  utf8.assign(static_cast<size_t>(length), '\0');
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), wideLength, utf8.data(), length, nullptr,
                             nullptr) == length;
}

}  // namespace platform

// How Win32 error codes become errno values, and links made the Windows way;
// built only for Windows, whose file layer alone has them.
#include <windows.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/windows_errors.h"

namespace {

TEST(WindowsErrors, FileErrorsBecomeTheErrnoValuesOfOtherSystems) {
  EXPECT_EQ(platform::errnoFromWin32(ERROR_FILE_NOT_FOUND), ENOENT);
  EXPECT_EQ(platform::errnoFromWin32(ERROR_PATH_NOT_FOUND), ENOENT);
  EXPECT_EQ(platform::errnoFromWin32(ERROR_ACCESS_DENIED), EACCES);
  // Another program's share mode refuses as permissions would.
  EXPECT_EQ(platform::errnoFromWin32(ERROR_SHARING_VIOLATION), EACCES);
  EXPECT_EQ(platform::errnoFromWin32(ERROR_DISK_FULL), ENOSPC);
  EXPECT_EQ(platform::errnoFromWin32(ERROR_HANDLE_DISK_FULL), ENOSPC);
  EXPECT_EQ(platform::errnoFromWin32(ERROR_FILE_EXISTS), EEXIST);
  EXPECT_EQ(platform::errnoFromWin32(ERROR_ALREADY_EXISTS), EEXIST);
  EXPECT_EQ(platform::errnoFromWin32(ERROR_CANT_RESOLVE_FILENAME), ELOOP);
  // Device faults are input and output errors, not refusals.
  EXPECT_EQ(platform::errnoFromWin32(ERROR_CRC), EIO);
}

TEST(WindowsErrors, UnknownCodesAreInvalidArguments) {
  EXPECT_EQ(platform::errnoFromWin32(0xFFFFu), EINVAL);
}

TEST(WindowsErrors, TheLastErrorOfTheThreadIsMapped) {
  SetLastError(ERROR_DISK_FULL);
  EXPECT_EQ(platform::lastErrno(), ENOSPC);
}

}  // namespace

// Symbolic links made the Windows way, which the C++ library here cannot make.
namespace {

TEST(WindowsLinks, NoFileIsClaimedOrUpdatedThroughASymbolicLink) {
  wchar_t folder[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  ASSERT_GT(length, 0u);
  std::wstring base = std::wstring(folder) + L"sc1resize-link-" + std::to_wstring(GetCurrentProcessId());
  std::wstring target = base + L"-FIELD.sc1", link = base + L"-link.sc1";
  HANDLE made = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(made));
  DeleteFileW(link.c_str());
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    DWORD code = GetLastError();
    DeleteFileW(target.c_str());
    GTEST_SKIP() << "this system made no symbolic link here (error " << code << ")";
  }
  DWORD attributes = GetFileAttributesW(link.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    DeleteFileW(link.c_str());
    DeleteFileW(target.c_str());
    GTEST_SKIP() << "the system said it made the symbolic link but none is there (as Wine 8 does)";
  }
  std::string narrowLink(link.begin(), link.end());  // the temporary folder's name is ASCII here
  int error = 0;
  EXPECT_EQ(platform::kindOf(narrowLink.c_str(), error), platform::FileKind::link);
  platform::Opened claimed = platform::openToClaim(narrowLink.c_str());
  EXPECT_FALSE(claimed.ok());
  EXPECT_EQ(claimed.error, ELOOP);
  platform::Opened updated = platform::openForUpdate(narrowLink.c_str());
  EXPECT_FALSE(updated.ok());
  EXPECT_EQ(updated.error, ELOOP);
  DeleteFileW(link.c_str());
  DeleteFileW(target.c_str());
}

}  // namespace

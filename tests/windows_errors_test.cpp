// How Win32 error codes become errno values; built only for Windows, whose file
// layer alone has them.
#include <windows.h>

#include <cerrno>

#include <gtest/gtest.h>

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

// Win32 error codes as errno values, for the Windows files of this folder and
// their tests only.
#pragma once

namespace platform {

// The errno value for a Win32 error code, mapped as the C runtime maps them.
int errnoFromWin32(unsigned long code);

// errnoFromWin32 of the calling thread's last error.
int lastErrno();

}  // namespace platform

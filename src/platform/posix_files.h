// What the POSIX files of this folder share among themselves.
#pragma once

#include <fcntl.h>

#include <cerrno>

namespace platform {

// Descriptors are not handed to programs the shell might start.
constexpr int COMMON_FLAGS = O_CLOEXEC | O_NOCTTY;

// A call that the file system has no way to carry out, not a refusal of this one.
inline bool unsupported(int error) { return error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP; }

}  // namespace platform

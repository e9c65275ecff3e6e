// How a command that the program shows the user names a file: as one word of
// the shell that this system's users type commands into (POSIX sh, or
// PowerShell on Windows), so that a command copied from a page runs as it
// stands. Each system has its own shell_<system>.cpp. Safe from any thread.
#pragma once

#include <string>

namespace platform {

// path as one argument of a command typed into this system's shell: quoted
// where it holds anything the shell would act on, and never read as an option
// (a relative name that begins with '-' gets the current folder before it).
std::string commandArgument(const std::string& path);

}  // namespace platform

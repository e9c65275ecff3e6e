// The system call tracer, used to make chosen system calls fail under the program.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// strace on the search path, or empty.
std::string findStrace();

// strace, quiet, with options after its own: a sanitizer build's leak check,
// which cannot run under a tracer, is turned off in what it traces.
std::vector<std::string> quietStrace(const std::vector<std::string>& options);

// Why strace cannot be used here, or empty when it can.
std::string straceUnusable();

// A folder's path with every link resolved: strace matches a file by the path
// that its descriptor resolves to.
std::string realPath(const std::string& path);

}  // namespace testsupport

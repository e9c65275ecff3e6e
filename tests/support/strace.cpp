#include "support/strace.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <stdexcept>

#include "support/process.h"

namespace testsupport {

std::string findStrace() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // An entry with no colon after it ends at the size, which puts start past it: for
  // "/usr/bin:/bin", size 13, start goes 0, 9, 14.
  for (size_t start = 0; start <= dirs.size();) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/strace";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

std::vector<std::string> quietStrace(const std::vector<std::string>& options) {
  std::vector<std::string> argv = {findStrace(), "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0"};
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

std::string straceUnusable() {
  static const std::string reason = [] {
    if (testingWindowsProgram()) {
      return std::string("the program under test runs under Wine, whose own system calls strace would see");
    }
    std::string strace = findStrace();
    if (strace.empty()) return std::string("strace is not installed");
    // An installed strace may still be forbidden to trace, as in some containers, so only a real
    // run can tell.
    RunResult probe = run({strace, "-qq", "-o", "/dev/null", "/bin/true"}, "");
    if (probe.exitStatus != 0) return "strace cannot trace here: " + probe.err;
    return std::string();
  }();
  return reason;
}

// Throws unless the whole path exists.
std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) throw std::runtime_error("realpath failed for " + path);
  return resolved;
}

}  // namespace testsupport

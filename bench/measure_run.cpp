// Runs a command and prints, on one line, its wall time and its CPU time (user
// plus system) in microseconds and its peak resident memory in KiB, as the
// kernel counted them for the child alone. The command keeps this program's
// standard input; its output goes to the null device. The exit status is the
// command's, or 128 plus the signal that ended it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

long long microseconds(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; }

long long elapsedMicroseconds(const timespec& start, const timespec& end) {
  return static_cast<long long>(end.tv_sec - start.tv_sec) * 1000000 + (end.tv_nsec - start.tv_nsec) / 1000;
}

int fail(const char* what) {
  std::fprintf(stderr, "measure_run: %s: %s\n", what, std::strerror(errno));
  return 125;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: measure_run COMMAND [ARGUMENTS...]\n");
    return 125;
  }
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return fail("/dev/null");
  timespec start{}, end{};
  if (clock_gettime(CLOCK_MONOTONIC, &start) != 0) return fail("clock");
  pid_t child = fork();
  if (child < 0) return fail("fork");
  if (child == 0) {
    if (dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0) _exit(126);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return fail("wait");
  }
  if (clock_gettime(CLOCK_MONOTONIC, &end) != 0) return fail("clock");
  long long cpu = microseconds(usage.ru_utime) + microseconds(usage.ru_stime);
  if (std::printf("%lld %lld %ld\n", elapsedMicroseconds(start, end), cpu, usage.ru_maxrss) < 0 ||
      std::fflush(stdout) != 0) {
    return fail("standard output");
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

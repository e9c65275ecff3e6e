#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/test_program.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers borrow the strings' storage, so argv must outlive the exec and stay unchanged.
// Callers build the array before fork, which leaves the child nothing to allocate; the closing
// null is what execvp needs to find the end.
std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Stops at zero because poll takes a negative time-out as "wait for ever", which would turn a
// passed deadline into a hang.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Sets one field and leaves the other at its default: exit 3 gives exitStatus 3 and signal 0,
// death by SIGKILL gives exitStatus -1 and signal 9.
void decodeStatus(int status, RunResult& result) {
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

// argv with the program under test, if it is argv[0], run as programCommand() says.
std::vector<std::string> commandFor(const std::vector<std::string>& argv) {
  // Only an exact match in argv[0] is replaced; a command line that starts with a tracer or a
  // shell and names the program later runs as given.
  if (argv.empty() || argv[0] != SC1RESIZE_BINARY) return argv;
  std::vector<std::string> command = programCommand();
  command.insert(command.end(), argv.begin() + 1, argv.end());
  return command;
}

}  // namespace

std::string withUnixLineEnds(const std::string& text) {
  std::string converted;
  converted.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops a carriage return only directly before a newline, so a lone one survives: "a\r\r\n"
    // becomes "a\r\n".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    converted += text[i];
  }
  return converted;
}

const std::vector<std::string>& programCommand() {
  static const std::vector<std::string> command = SC1RESIZE_TEST_COMMAND;
  return command;
}

bool testingWindowsProgram() {
  std::string path = SC1RESIZE_BINARY;
  // A path shorter than four characters is kept whole, as the subtraction would otherwise wrap
  // around. Lower-casing then lets "X.EXE" match too.
  std::string end = path.size() >= 4 ? path.substr(path.size() - 4) : path;
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".exe";
}

// In the child, a failed setup step that is checked exits with 126 and a failed exec with 127, so
// callers see these as ordinary exit statuses. The child uses _exit so that it does not flush
// stdio buffers or run exit handlers copied from the parent.
RunResult run(const std::vector<std::string>& argv, const std::string& input, const RunOptions& options) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> command = commandFor(argv);
  std::vector<char*> args = argvPointers(command);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (options.asOrdinaryUser && geteuid() == 0) {
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups. All this comes before chdir and the opens below, so those are tried with the
      // ordinary user's rights.
      if (setgroups(0, nullptr) != 0 || setgid(ORDINARY_GROUP) != 0 || setuid(ORDINARY_USER) != 0) _exit(126);
    }
    if (chdir(options.cwd.c_str()) != 0) _exit(126);
    if (options.noInput) {
      int devNull = open("/dev/null", O_RDONLY);
      dup2(devNull, STDIN_FILENO);
    } else if (!options.inputFrom.empty()) {
      // Opened after chdir, so a relative path is taken from options.cwd; the same holds for
      // outputTo.
      int from = open(options.inputFrom.c_str(), O_RDONLY);
      if (from < 0) _exit(126);
      dup2(from, STDIN_FILENO);
      close(from);
    } else {
      dup2(inPipe[0], STDIN_FILENO);
    }
    if (!options.outputTo.empty()) {
      int to = open(options.outputTo.c_str(), O_WRONLY);
      if (to < 0) _exit(126);
      dup2(to, STDOUT_FILENO);
      close(to);
    } else if (options.readerGone) {
      int gone[2];
      if (pipe(gone) != 0) _exit(126);
      // With the only read end closed, each write to this pipe fails with EPIPE from the start.
      close(gone[0]);
      dup2(gone[1], STDOUT_FILENO);
      close(gone[1]);
    } else {
      dup2(outPipe[1], STDOUT_FILENO);
    }
    // Merging goes to the captured pipe even when outputTo or readerGone sends standard output
    // elsewhere; result.out then holds standard error alone.
    dup2(options.mergeStreams ? outPipe[1] : errPipe[1], STDERR_FILENO);
    // The child must not keep inPipe[1]: holding the write end of its own input, it would never
    // see end of file. The descriptors in options.closed go last, after the dup2 calls that would
    // open them again.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    for (int fd : options.closed) close(fd);
    if (options.fileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
      rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // As a shell starts it, whatever this process ignores; with the reader gone,
    // the failed write is then told instead of ending the program.
    signal(SIGPIPE, options.readerGone ? SIG_IGN : SIG_DFL);
    execvp(args[0], args.data());
    _exit(127);
  }
  // While the parent held these write ends, its reads would never report end of file and the loop
  // below would run to its time-out.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  signal(SIGPIPE, SIG_IGN);  // the program may stop reading before the script ends

  RunResult result;
  int inFd = inPipe[1];
  if (options.noInput) {
    close(inFd);
    inFd = -1;
  } else {
    // A blocking write of a long input could deadlock: the program stuck on a full output pipe,
    // this process stuck on a full input pipe.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  size_t written = 0;
  int outFd = outPipe[0], errFd = errPipe[0];
  auto deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
  while (outFd >= 0 || errFd >= 0) {
    // Closing the pipe is how the program learns that its input has ended. With empty input this
    // happens on the first pass, as 0 == 0.
    if (inFd >= 0 && written == input.size()) {
      close(inFd);
      inFd = -1;
    }
    // poll skips entries with a negative descriptor and clears their revents, so streams already
    // closed can stay in the array.
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    int ready = poll(fds, 3, remainingMs(deadline));
    // Output read so far is kept. The waitpid below then reports SIGKILL, so a timed-out run has
    // exitStatus -1 and signal 9.
    if (ready == 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    if (ready < 0 && errno == EINTR) continue;
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(inFd, input.data() + written, input.size() - written);
      if (n > 0) {
        written += static_cast<size_t>(n);
      } else if (n < 0 && errno != EAGAIN) {
        written = input.size();  // the program has gone: the rest cannot be delivered
      }
    }
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? outFd : errFd;
      // A hang-up may come without POLLIN; the read is still needed, as its 0 is what closes the
      // stream and ends the loop.
      if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fd);
        fd = -1;
      }
    }
  }
  for (int fd : {inFd, outFd, errFd}) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  decodeStatus(status, result);
  // The two differ only when argv[0] was the program and a launcher was put before it, so other
  // commands' output keeps its bytes.
  if (command != argv && testingWindowsProgram()) {
    result.out = withUnixLineEnds(result.out);
    result.err = withUnixLineEnds(result.err);
  }
  return result;
}

// Does nothing unless run as root. Links are changed themselves, not their targets, and a path
// that is a link to a folder is not entered.
void handToOrdinaryUser(const std::string& path) {
  if (geteuid() != 0) return;
  if (lchown(path.c_str(), ORDINARY_USER, ORDINARY_GROUP) != 0) throw std::runtime_error("lchown failed: " + path);
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    if (lchown(entry.path().c_str(), ORDINARY_USER, ORDINARY_GROUP) != 0) {
      throw std::runtime_error("lchown failed: " + entry.path().string());
    }
  }
}

RunResult runProgram(const std::string& input, const RunOptions& options) {
  return run({SC1RESIZE_BINARY}, input, options);
}

PipedSession::PipedSession(const std::string& cwd, const std::vector<std::string>& args) {
  std::vector<std::string> argv = programCommand();
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers = argvPointers(argv);
  int inPipe[2], outPipe[2];
  if (pipe(inPipe) != 0) throw std::runtime_error("pipe failed");
  if (pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    dup2(inPipe[0], STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(outPipe[1], STDERR_FILENO);
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]}) close(fd);
    execvp(pointers[0], pointers.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  signal(SIGPIPE, SIG_IGN);  // the program may end before all is typed
}

// Once wait() has reaped the child its number may belong to another process, so the kill depends
// on reaped_.
PipedSession::~PipedSession() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (in_ >= 0) close(in_);
  close(out_);
}

// A short write counts as failure, and so does typing after wait(), which has closed the input.
void PipedSession::type(const std::string& text) {
  if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    throw std::runtime_error("cannot write to the program");
  }
}

// False covers time-out, end of output and error alike; waitFor polls again to tell them apart.
bool PipedSession::readSome(int milliseconds) {
  pollfd fd{out_, POLLIN, 0};
  if (poll(&fd, 1, milliseconds) <= 0) return false;
  char buffer[4096];
  ssize_t n = read(out_, buffer, sizeof buffer);
  if (n <= 0) return false;
  output_.append(buffer, static_cast<size_t>(n));
  return true;
}

// Searches all output since the start, so a prompt that has appeared once matches at once the next
// time.
bool PipedSession::waitFor(const std::string& text, int timeoutSeconds) {
  auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  while (output_.find(text) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    if (!readSome(remainingMs(deadline))) {
      pollfd fd{out_, POLLIN, 0};
      // A hang-up with nothing left to read means that no writer remains, so the text can no
      // longer come.
      if (poll(&fd, 1, 0) > 0 && (fd.revents & POLLHUP) && !(fd.revents & POLLIN)) return false;
    }
  }
  return true;
}

int PipedSession::wait(int timeoutSeconds) {
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      // The program may leave output in the pipe as it ends; this collects what is there without
      // waiting for more.
      while (readSome(0)) {
      }
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (Clock::now() >= deadline) return -1;
    readSome(20);  // keep the pipe drained so that the program never blocks on output
  }
}

// Runs as a shell runs a job: the program in a process group of its own that
// holds the terminal, under a parent that waits for it, so that the terminal's
// stop key stops it as it would at a shell (a stop in an orphaned group is
// dropped). The parent ends as the program ends, with the same status.
[[noreturn]] void runAsJob(char** argv, int pidPipe) {
  rlimit noCore{0, 0};  // a break by Ctrl-\ would leave a core file in the folder
  setrlimit(RLIMIT_CORE, &noCore);
  pid_t job = fork();
  if (job < 0) _exit(125);
  if (job == 0) {
    // Set here and again in the parent, so the group exists whichever of the two runs first.
    setpgid(0, 0);
    close(pidPipe);
    signal(SIGPIPE, SIG_DFL);
    execvp(argv[0], argv);
    _exit(127);
  }
  setpgid(job, job);
  signal(SIGTTOU, SIG_IGN);  // so that handing the terminal over does not stop us
  tcsetpgrp(STDIN_FILENO, job);
  // Sent after the terminal is handed over, so the constructor returns only once that has been
  // tried.
  if (write(pidPipe, &job, sizeof job) != sizeof job) _exit(125);
  close(pidPipe);
  for (;;) {
    int status = 0;
    if (waitpid(job, &status, 0) < 0) {
      if (errno == EINTR) continue;
      _exit(125);
    }
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
      // Ends by the job's own signal so that the session's wait() sees it. The default action is
      // restored first because an ignored SIGPIPE may have been inherited.
      signal(WTERMSIG(status), SIG_DFL);
      kill(getpid(), WTERMSIG(status));
      _exit(125);
    }
  }
}

TerminalSession::TerminalSession(const std::string& cwd, const std::vector<std::string>& args, bool argsAreArgv) {
  std::vector<std::string> argv;
  if (!argsAreArgv) argv = programCommand();
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers = argvPointers(argv);
  int pidPipe[2];
  if (pipe(pidPipe) != 0) throw std::runtime_error("pipe failed");
  winsize size{24, 80, 0, 0};
  shell_ = forkpty(&master_, nullptr, nullptr, &size);
  if (shell_ < 0) throw std::runtime_error("forkpty failed");
  if (shell_ == 0) {
    close(pidPipe[0]);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    runAsJob(pointers.data(), pidPipe[1]);
  }
  // With this copy closed, a child that fails before sending the number makes the read return 0,
  // and the constructor throws instead of hanging.
  close(pidPipe[1]);
  ssize_t got = read(pidPipe[0], &pid_, sizeof pid_);
  close(pidPipe[0]);
  if (got != sizeof pid_) throw std::runtime_error("the job did not start");
}

TerminalSession::~TerminalSession() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    kill(shell_, SIGKILL);
    waitpid(shell_, nullptr, 0);
  }
  close(master_);
}

// The keys pass through the terminal's line handling, so a control character can act as a signal
// key if the current settings allow it.
void TerminalSession::type(const std::string& keys) {
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
    throw std::runtime_error("cannot type on the terminal");
  }
}

bool TerminalSession::readSome(int milliseconds) {
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, milliseconds) <= 0) return false;
  char buffer[4096];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;  // EIO once the program has closed the terminal
  screen_.append(buffer, static_cast<size_t>(n));
  return true;
}

// The search starts at the last mark: with 120 bytes shown at mark(), text that lies within those
// 120 no longer matches.
bool TerminalSession::waitFor(const std::string& text, int timeoutSeconds) {
  auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  while (screen_.find(text, mark_) == std::string::npos) {
    if (Clock::now() >= deadline) return false;
    if (!readSome(remainingMs(deadline))) {
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 0) > 0 && (fd.revents & (POLLHUP | POLLERR))) return false;
    }
  }
  return true;
}

void TerminalSession::drain(int milliseconds) {
  auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  while (remainingMs(deadline) > 0) readSome(remainingMs(deadline));
}

void TerminalSession::signal(int sig) { kill(pid_, sig); }

bool TerminalSession::stopped() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The state letter stands two places after the last ')': in "12 (a b) T 1" that is 'T'. If the
  // process is gone, the line is empty and the answer is false.
  size_t end = line.rfind(')');  // the command's name may hold blanks
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
}

termios TerminalSession::settings() const {
  termios t{};
  tcgetattr(master_, &t);
  return t;
}

// The status is that of the parent in between, which ends as the program did. It is still encoded:
// on Linux exit status 3 comes back as 768, so callers need WIFEXITED and its kin.
int TerminalSession::wait(int timeoutSeconds) {
  auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    int status = 0;
    if (waitpid(shell_, &status, WNOHANG) == shell_) {
      reaped_ = true;
      return status;
    }
    if (Clock::now() >= deadline) return -1;
    readSome(20);  // keep the terminal drained so that the program never blocks on output
  }
}

}  // namespace testsupport

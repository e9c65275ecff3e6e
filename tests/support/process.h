// Runs the built program as a user would: through pipes, or on a pseudo-terminal.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

namespace testsupport {

struct RunResult {
  std::string out;      // standard output, or both streams when merged
  std::string err;      // standard error when not merged
  int exitStatus = -1;  // -1 when ended by a signal
  int signal = 0;
  bool timedOut = false;
};

struct RunOptions {
  std::string cwd = ".";
  bool mergeStreams = false;  // standard error onto the standard output pipe
  bool noInput = false;       // standard input from /dev/null instead of a pipe
  int timeoutSeconds = 20;
  long fileSizeLimit = -1;      // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
  std::vector<int> closed{};    // standard descriptors the program starts without
  std::string inputFrom{};      // a path opened (read-only) as standard input instead of the pipe
  std::string outputTo{};       // a path opened (write-only) as standard output instead of the pipe
  bool asOrdinaryUser = false;  // when running as root, the program runs as ORDINARY_USER instead
  bool readerGone = false;      // standard output a pipe whose reader has gone, SIGPIPE ignored
};

// The user that tests relying on refused permissions run the program as when
// they run as root (nobody), and its group.
constexpr unsigned ORDINARY_USER = 65534;
constexpr unsigned ORDINARY_GROUP = 65534;

// Gives path and everything under it to ORDINARY_USER when running as root, so
// that the program run as that user owns the folder it works in.
void handToOrdinaryUser(const std::string& path);

// The status of a run as ORDINARY_USER that could not start the program (its
// folders not open to that user), and what a test that meets it says as it skips.
constexpr int ORDINARY_USER_CANNOT_RUN = 126;
inline const char ORDINARY_USER_CANNOT_RUN_WHY[] =
    "running as root, and the ordinary user (nobody) cannot reach the program from here";

// The command that runs the program under test: whatever must run it (Wine for
// the Windows program), then its path, SC1RESIZE_BINARY.
const std::vector<std::string>& programCommand();

// Whether the program under test is the Windows program, run under Wine.
bool testingWindowsProgram();

// text with each "\r\n" as "\n", as the Windows program's lines come back.
std::string withUnixLineEnds(const std::string& text);

// Runs argv (argv[0] a path, or a name looked up on the search path), feeding
// input on standard input. When argv[0] is the program under test,
// SC1RESIZE_BINARY, it runs through programCommand(), and the Windows program's
// line ends in its standard output and error come back as "\n".
RunResult run(const std::vector<std::string>& argv, const std::string& input, const RunOptions& options = {});

// Runs the sc1resize binary under test.
RunResult runProgram(const std::string& input, const RunOptions& options = {});

// The program through pipes, answered a piece at a time: standard error goes to
// the same pipe as standard output.
class PipedSession {
 public:
  explicit PipedSession(const std::string& cwd, const std::vector<std::string>& args = {});
  ~PipedSession();
  PipedSession(const PipedSession&) = delete;
  PipedSession& operator=(const PipedSession&) = delete;

  void type(const std::string& text);
  // Reads the output until text has appeared; false on time-out or end.
  bool waitFor(const std::string& text, int timeoutSeconds = 10);
  // Ends the input, waits for the program to end and returns its exit status:
  // -1 when it timed out or was ended by a signal.
  int wait(int timeoutSeconds = 10);
  // Everything the program wrote so far, line ends as it wrote them.
  const std::string& output() const { return output_; }

 private:
  bool readSome(int milliseconds);
  int in_ = -1;
  int out_ = -1;
  int pid_ = -1;
  bool reaped_ = false;
  std::string output_;
};

// The program on a pseudo-terminal, both of its standard streams on it.
class TerminalSession {
 public:
  // Runs sc1resize with args, or args as a whole command line when argsAreArgv.
  explicit TerminalSession(const std::string& cwd, const std::vector<std::string>& args = {}, bool argsAreArgv = false);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  void type(const std::string& keys);
  // Reads the screen until text has appeared; false on time-out or exit.
  bool waitFor(const std::string& text, int timeoutSeconds = 10);
  // Reads whatever arrives within the time given.
  void drain(int milliseconds);
  // Everything shown since the last mark.
  std::string sinceMark() const { return screen_.substr(mark_); }
  void mark() { mark_ = screen_.size(); }
  const std::string& screen() const { return screen_; }
  // The terminal's settings as the program left them.
  termios settings() const;
  // Sends sig to the program.
  void signal(int sig);
  // Whether the program is stopped (as by the terminal's stop key).
  bool stopped() const;
  int pid() const { return pid_; }
  // Waits for the program to end; returns the raw wait status, or -1 on time-out.
  int wait(int timeoutSeconds = 10);

 private:
  bool readSome(int milliseconds);
  int master_ = -1;
  int shell_ = -1;  // the program's parent, which waits for it as a shell would
  int pid_ = -1;
  bool reaped_ = false;
  std::string screen_;
  size_t mark_ = 0;
};

}  // namespace testsupport

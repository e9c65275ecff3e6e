// Console dialogue: every read from the user and every message goes through here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace console {

// Every typed line and every path lives in a buffer this size, terminator included.
constexpr int LINE_BUFFER_SIZE = 20;
using LineBuffer = char[LINE_BUFFER_SIZE];

// The three streams the dialogue talks through. Tests and the fuzz target point
// them at pipes, files or memory; the program uses the standard ones.
struct Console {
  std::FILE* in;
  std::FILE* out;
  std::FILE* err;
  bool inIsTerminal;
  bool outIsTerminal;
  int outError = 0;      // errno of the first failed write to out
  int inError = 0;       // errno of a failed read from in; from then on in has ended
  bool inEnded = false;  // the end-of-file key was pressed at a single-key question
  // Put before every report on the error stream: the command line's forms name
  // the program there, as other tools do; the dialogue does not.
  const char* errorPrefix = "";
  // What a failed write to out is told as, before the system's description:
  // the dialogue's label; the command line names the stream, as it names files.
  const char* outputFailure = "Write error:";
  // Standard output was closed when the program started (and is now the null device).
  bool outClosedAtStart = false;
  // The first failed write to out throws OutputFailed, once: for the forms whose
  // output is all they make, so that they stop instead of working on for nothing.
  bool endAtFailedWrite = false;
};

// Thrown by a print when endAtFailedWrite is set and a write to out has failed.
struct OutputFailed {};

// A console that writes its output to con's error stream, with con's prefix.
Console errorConsole(const Console& con);

// The standard streams, with their terminal flags looked up once.
Console standardConsole();

// Pushes what was printed through to standard output, keeping the first
// failure for the end of the run; never throws.
void flushOutput(Console& con);

// Writes text to standard output; printLine adds a line end. Each throws
// OutputFailed after a failed write when the console asks for it.
void print(Console& con, const char* text);
void printLine(Console& con, const char* text);
void printFormat(Console& con, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes text as it is, whatever bytes it holds, in one call however long.
void printBytes(Console& con, std::string_view text);

// The "%.4f" of the dialogue: the value rounded half up to 16 significant digits,
// then that decimal rounded half up at the fourth decimal.
std::string formatFourDecimals(double value);

// Reads one line into buffer without its line end. A line longer than the buffer
// holds is refused and read again. Returns false at end of input.
bool readLine(Console& con, LineBuffer& buffer);

// The number at the start of text, as readNumber reads it: blanks, a sign, digits;
// no digits read as 0, and only the low 16 bits are kept.
int16_t parseNumber(const char* text);

// readLine, then parseNumber. Returns false at end of input.
bool readNumber(Console& con, int16_t& value);

// The number at the start of text read as parseNumber reads it, at full width:
// a number too large for 64 bits reads as the largest one of its sign.
int64_t parseWideNumber(const char* text);
bool readWideNumber(Console& con, int64_t& value);

// Asks question and waits for a single "y" or "n" key, then for one more
// character (the Enter after it). Returns 'y', 'n', or 0 at end of input.
char askYesNo(Console& con, const char* question);

// Reads and discards one character. Returns false at end of input.
bool waitForKey(Console& con);

// Emphasis (bold) is switched on the error stream, so that it never lands in a
// redirected transcript of standard output.
void emphasisOn(Console& con);
void emphasisOff(Console& con);

void clearScreen(Console& con);

// Flushes out and reports a failed write to it at any point as outputFailure.
// False when a write to out or a read from in failed.
bool finishStreams(Console& con);

// Writes "text: description of errno" to the error stream.
void reportSystemError(Console& con, const char* text);
void reportSystemError(Console& con, const char* text, int errorNumber);
// The same shape with a description of the caller's own, for failures that have
// no system error behind them.
void reportFailure(Console& con, const char* text, const char* description);
// A report that is one text of its own.
void reportProblem(Console& con, const std::string& text);

}  // namespace console

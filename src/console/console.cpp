#include "console/console.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/terminal.h"

namespace console {
namespace {

const char TOO_LONG_LINE[] = "That line is longer than 19 bytes; please type it again.";

// Keeps the first failure of the output stream for the end of the run.
void checkOutput(Console& con, bool failed) {
  if (failed && con.outError == 0) con.outError = errno != 0 ? platform::streamWriteError(fileno(con.out), errno) : EIO;
}

void putText(Console& con, const char* text) {
  errno = 0;
  checkOutput(con, std::fputs(text, con.out) == EOF);
}

// A failed read is told once, and the input then counts as ended.
void inputFailed(Console& con, int error) {
  if (con.inError != 0) return;
  con.inError = error != 0 ? error : EIO;
  reportSystemError(con, "Read error:", con.inError);
}

void afterPrint(Console& con) {
  if (con.outIsTerminal) flushOutput(con);
  if (con.outError != 0 && con.endAtFailedWrite) {
    // Once: whatever closes a document on the way out must not throw again.
    con.endAtFailedWrite = false;
    throw OutputFailed{};
  }
}

int getChar(Console& con) {
  if (con.inError != 0 || con.inEnded) return EOF;
  errno = 0;
  int c = std::getc(con.in);
  if (c == EOF && std::ferror(con.in)) inputFailed(con, errno);
  return c;
}

// One character of input, with "\r\n" read as a single line end.
int readChar(Console& con) {
  int c = getChar(con);
  if (c != '\r') return c;
  int next = getChar(con);
  if (next == '\n') return '\n';
  if (next != EOF) std::ungetc(next, con.in);
  return c;
}

char foldYesNo(int key) {
  if (key == 'y' || key == 'Y') return 'y';
  if (key == 'n' || key == 'N') return 'n';
  return 0;
}

// Keys from a terminal, raw: each key as it is pressed, without echo. The
// terminal is back to normal before anything is reported.
char readTerminalKey(Console& con) {
  int key = platform::KEY_END;
  int error = 0;
  {
    platform::RawKeys raw(fileno(con.in));
    if (!raw.active()) return 0;
    do {
      errno = 0;
      key = raw.readKey();
      error = errno;
    } while (key >= 0 && foldYesNo(key) == 0);
  }
  if (key == platform::KEY_ERROR) inputFailed(con, error);
  // As from a pipe, every read after the end meets the end again.
  if (key == platform::KEY_END) con.inEnded = true;
  return key < 0 ? 0 : foldYesNo(key);
}

// Keys from a script: the same buffered stream that lines come from.
char readStreamKey(Console& con) {
  for (;;) {
    int key = readChar(con);
    if (key == EOF) return 0;
    if (char letter = foldYesNo(key)) return letter;
  }
}

}  // namespace

// Shown output must be on screen before anything goes to the error stream or
// before the program waits for the user.
void flushOutput(Console& con) {
  errno = 0;
  checkOutput(con, std::fflush(con.out) != 0);
}

Console standardConsole() {
  return Console{stdin, stdout, stderr, platform::isTerminal(fileno(stdin)), platform::isTerminal(fileno(stdout))};
}

void print(Console& con, const char* text) {
  putText(con, text);
  afterPrint(con);
}

void printLine(Console& con, const char* text) {
  putText(con, text);
  putText(con, "\n");
  afterPrint(con);
}

void printFormat(Console& con, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  errno = 0;
  // Some C libraries' printf tells a failed write only by the stream's error flag.
  checkOutput(con, std::vfprintf(con.out, format, args) < 0 || std::ferror(con.out));
  va_end(args);
  afterPrint(con);
}

void printBytes(Console& con, std::string_view text) {
  errno = 0;
  checkOutput(con, !text.empty() && std::fwrite(text.data(), 1, text.size(), con.out) != text.size());
  afterPrint(con);
}

bool finishStreams(Console& con) {
  flushOutput(con);
  if (con.outError != 0) reportSystemError(con, con.outputFailure, con.outError);
  return con.outError == 0 && con.inError == 0;
}

namespace {

// Adds one unit at the last digit of a decimal digit string; returns the carry.
bool incrementDigits(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

// The exact decimal digits of a finite double, leading zeros dropped. A value of
// m * 2^-k with m odd has exactly k digits after the point, so "%.*f" with that
// many shows it without rounding, and no longer than it needs.
void exactDigits(double value, std::string& mantissa, int& exponent) {
  constexpr int MANTISSA_BITS = 53;
  int binaryExponent = 0;
  double fraction = std::frexp(value, &binaryExponent);
  auto bits = static_cast<uint64_t>(std::ldexp(fraction, MANTISSA_BITS));
  int fractionBits = MANTISSA_BITS - binaryExponent;
  while (fractionBits > 0 && bits != 0 && (bits & 1) == 0) {
    bits >>= 1;
    --fractionBits;
  }
  int places = std::max(fractionBits, 0);
  int length = std::snprintf(nullptr, 0, "%.*f", places, value);
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", places, value);
  text.pop_back();

  size_t point = text.find('.');
  int wholeDigits = static_cast<int>(point == std::string::npos ? text.size() : point);
  if (point != std::string::npos) text.erase(point, 1);
  size_t first = text.find_first_not_of('0');
  if (first == std::string::npos) {
    mantissa = "0";
    exponent = 0;
  } else {
    mantissa = text.substr(first);
    exponent = wholeDigits - 1 - static_cast<int>(first);
  }
}

}  // namespace

std::string formatFourDecimals(double value) {
  if (!std::isfinite(value)) {
    char text[16];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
  }
  std::string mantissa;  // the exact value's significant digits
  int exponent = 0;      // the weight of mantissa[0] is 10^exponent
  exactDigits(std::fabs(value), mantissa, exponent);

  // Half up at 16 significant digits: the 17th digit decides.
  const size_t SIGNIFICANT = 16;
  mantissa.resize(std::max(mantissa.size(), SIGNIFICANT + 1), '0');
  std::string digits = mantissa.substr(0, SIGNIFICANT);
  if (mantissa[SIGNIFICANT] >= '5' && incrementDigits(digits)) {
    digits.insert(digits.begin(), '1');
    digits.pop_back();
    ++exponent;
  }

  // Lay the digits out around the decimal point: digits[0] has weight 10^exponent.
  std::string whole;
  std::string fraction;
  if (exponent >= 0) {
    size_t wholeCount = static_cast<size_t>(exponent) + 1;
    if (wholeCount >= digits.size()) {
      whole = digits + std::string(wholeCount - digits.size(), '0');
    } else {
      whole = digits.substr(0, wholeCount);
      fraction = digits.substr(wholeCount);
    }
  } else {
    whole = "0";
    fraction = std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  fraction.resize(std::max<size_t>(fraction.size(), 5), '0');

  // Half up at the fourth decimal: the fifth decides.
  std::string scaled = whole + fraction.substr(0, 4);
  if (fraction[4] >= '5' && incrementDigits(scaled)) scaled.insert(scaled.begin(), '1');
  std::string shown = scaled.substr(0, scaled.size() - 4) + "." + scaled.substr(scaled.size() - 4);
  return value < 0 ? "-" + shown : shown;
}

bool readLine(Console& con, LineBuffer& buffer) {
  flushOutput(con);
  for (;;) {
    size_t length = 0;
    bool any = false;
    bool tooLong = false;
    for (;;) {
      int c = readChar(con);
      if (c == EOF) break;
      any = true;
      if (c == '\n') break;
      if (length < LINE_BUFFER_SIZE - 1) {
        buffer[length++] = static_cast<char>(c);
      } else {
        tooLong = true;
      }
    }
    // A last line without a line end still counts; nothing at all is the end.
    if (!any) return false;
    if (!tooLong) {
      buffer[length] = '\0';
      return true;
    }
    printLine(con, TOO_LONG_LINE);
  }
}

int16_t parseNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Unsigned, so that overflow wraps instead of being undefined: only the low
  // 16 bits are kept anyway.
  uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uint32_t>(*text - '0');
  if (negative) value = 0u - value;
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

int64_t parseWideNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  constexpr uint64_t LIMIT = static_cast<uint64_t>(INT64_MAX);
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    auto digit = static_cast<uint64_t>(*text - '0');
    value = value > (LIMIT - digit) / 10 ? LIMIT : value * 10 + digit;
  }
  auto magnitude = static_cast<int64_t>(value);
  return negative ? -magnitude : magnitude;
}

bool readWideNumber(Console& con, int64_t& value) {
  LineBuffer line;
  if (!readLine(con, line)) return false;
  value = parseWideNumber(line);
  return true;
}

bool readNumber(Console& con, int16_t& value) {
  LineBuffer line;
  if (!readLine(con, line)) return false;
  value = parseNumber(line);
  return true;
}

char askYesNo(Console& con, const char* question) {
  printLine(con, question);
  flushOutput(con);
  char letter = con.inIsTerminal ? readTerminalKey(con) : readStreamKey(con);
  if (letter == 0) return 0;
  char shown[2] = {letter, '\0'};
  print(con, shown);
  flushOutput(con);
  readChar(con);  // the Enter after the key; the end of input here is no matter
  return letter;
}

bool waitForKey(Console& con) {
  flushOutput(con);
  return readChar(con) != EOF;
}

void emphasisOn(Console& con) {
  flushOutput(con);
  // A console that cannot take the switch would show it as text.
  if (!platform::prepareConsole(fileno(con.err))) return;
  std::fputs("\x1b[1m", con.err);
  std::fflush(con.err);
}

void emphasisOff(Console& con) {
  flushOutput(con);
  if (!platform::prepareConsole(fileno(con.err))) return;
  std::fputs("\x1b[0m", con.err);
  std::fflush(con.err);
}

void clearScreen(Console& con) {
  if (!con.outIsTerminal) return;
  if (!platform::prepareConsole(fileno(con.out))) {
    flushOutput(con);
    int error = platform::clearConsole(fileno(con.out));
    if (error != 0 && con.outError == 0) con.outError = error;
    return;
  }
  // Cursor home, then erase the whole screen.
  putText(con, "\x1b[H\x1b[2J");
  flushOutput(con);
}

void reportSystemError(Console& con, const char* text) { reportSystemError(con, text, errno); }

void reportSystemError(Console& con, const char* text, int errorNumber) {
  reportFailure(con, text, platform::describeError(errorNumber));
}

void reportFailure(Console& con, const char* text, const char* description) {
  flushOutput(con);
  std::fprintf(con.err, "%s%s: %s\n", con.errorPrefix, text, description);
  std::fflush(con.err);
}

void reportProblem(Console& con, const std::string& text) {
  flushOutput(con);
  std::fprintf(con.err, "%s%s\n", con.errorPrefix, text.c_str());
  std::fflush(con.err);
}

Console errorConsole(const Console& con) {
  Console errors{con.in, con.err, con.err, false, false};
  errors.errorPrefix = con.errorPrefix;
  return errors;
}

}  // namespace console

// How one file's outcome is told among the others of a run: its lines in
// pieces of a useful size, its messages as a single run would show them, its
// JSON document within the run's. Used only by the thread whose turn it is to
// tell.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/streams.h"
#include "runs/file_outcome.h"

namespace runs {

using Json = nlohmann::ordered_json;

// A value as one line of JSON, text that is no UTF-8 replaced.
std::string dump(const Json& value);

// Writes what gathers in pieces of a useful size to the console's output.
class OutputPieces {
 public:
  explicit OutputPieces(console::Console& con) : con_(con) {}
  ~OutputPieces() { send(); }
  OutputPieces(const OutputPieces&) = delete;
  OutputPieces& operator=(const OutputPieces&) = delete;
  void add(std::string_view text);
  void send();

 private:
  static constexpr size_t PIECE = 64 * 1024;
  console::Console& con_;
  std::string text_;
};

// What a run puts before each line a file tells on standard output: its name,
// a line end or another control character in it shown as words.h shows one.
std::string lineLead(const std::string& path);

// Copies the lines a file told, each with its name in front already, to
// pieces as they are, holding back the last one for the caller to send when
// its turn comes.
class LastLineHeld {
 public:
  explicit LastLineHeld(OutputPieces& pieces) : pieces_(pieces) {}
  LastLineHeld(const LastLineHeld&) = delete;
  LastLineHeld& operator=(const LastLineHeld&) = delete;
  // False, with errno set, when what was told could not be read back.
  bool copy(const platform::Gathered& gathered);
  // The last line, with a line end where it had none; once.
  void sendLast();

 private:
  OutputPieces& pieces_;
  std::string last_;
};

// A file's messages, on the error stream, once what it told on standard
// output is out, as a single run would show them.
void showMessages(console::Console& con, const FileOutcome& outcome, const std::string& path);

// The file's messages as the members of a JSON array, first before them.
void addMessages(OutputPieces& pieces, const FileOutcome& outcome, const std::string& path, const std::string& first);

// Tells on the error stream that what the file told could not be read back (errno).
void tellLost(console::Console& con, const FileOutcome& outcome);

// Copies a single document of this program's, gathered in stream, from just
// after its first member's string value (members) or just after the text
// opening (an array's), dropping its line ends, and holds back its last bytes,
// which it leaves in tail for the caller to finish. The document is never
// read back as JSON: its frame is this program's own, and a line end or a
// quote inside a string is always escaped.
class DocumentBody {
 public:
  static constexpr size_t TAIL = 256;
  // After the first member's string value; opening's length is that of the
  // text before the string (`{"input":`).
  static DocumentBody afterFirstString(size_t opening) { return DocumentBody(opening, ""); }
  static DocumentBody afterText(std::string opening) { return DocumentBody(0, std::move(opening)); }

  bool copy(const platform::Gathered& gathered, OutputPieces& pieces);
  bool found() const { return copying_; }
  std::string& tail() { return held_; }

 private:
  DocumentBody(size_t opening, std::string text) : opening_(opening), text_(std::move(text)) {}
  std::string_view skipOpening(std::string_view piece);

  size_t opening_;
  std::string text_;
  std::string seen_;
  bool inString_ = false;
  bool escaped_ = false;
  bool copying_ = false;
  std::string held_;
};

}  // namespace runs

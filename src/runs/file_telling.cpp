#include "runs/file_telling.h"

#include <cerrno>
#include <cstdio>

#include "common/words.h"

namespace runs {

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void OutputPieces::add(std::string_view text) {
  // A large piece goes out as it is, not copied here first.
  if (text.size() >= PIECE / 2) {
    send();
    console::printBytes(con_, text);
    return;
  }
  text_.append(text);
  if (text_.size() >= PIECE) send();
}

void OutputPieces::send() {
  if (text_.empty()) return;
  console::printBytes(con_, text_);
  text_.clear();
}

std::string lineLead(const std::string& path) { return common::shownText(path) + ": "; }

bool LastLineHeld::copy(const platform::Gathered& gathered) {
  return gathered.readBack([&](const char* data, size_t size) {
    std::string_view piece(data, size);
    // Where the piece's last line starts, if a line ends inside it.
    size_t end = piece.size() > 1 ? piece.rfind('\n', piece.size() - 2) : std::string_view::npos;
    if (end == std::string_view::npos) {
      if (last_.ends_with('\n')) {
        pieces_.add(last_);
        last_.clear();
      }
      last_.append(piece);
      return;
    }
    pieces_.add(last_);
    pieces_.add(piece.substr(0, end + 1));
    last_.assign(piece.substr(end + 1));
  });
}

void LastLineHeld::sendLast() {
  if (last_.empty()) return;
  if (!last_.ends_with('\n')) last_ += '\n';
  pieces_.add(last_);
  last_.clear();
}

namespace {

// A message line of a file as it is told: one that names the file itself names it once.
std::string_view messageLine(std::string_view line, const FileOutcome& outcome, const std::string& path,
                             std::string& scratch) {
  std::string twice = outcome.prefix + path;
  if (!line.starts_with(twice)) return line;
  scratch.assign(line);
  scratch.erase(outcome.prefix.size() - path.size() - 2, path.size() + 2);
  return scratch;
}

std::string lostMessage(const FileOutcome& outcome) {
  return outcome.prefix + "what it told is lost: " + platform::describeError(errno);
}

}  // namespace

void showMessages(console::Console& con, const FileOutcome& outcome, const std::string& path) {
  console::flushOutput(con);
  std::string scratch;
  bool read = forEachLine(outcome.err, [&](std::string_view line) {
    std::string_view told = messageLine(line, outcome, path, scratch);
    std::fwrite(told.data(), 1, told.size(), con.err);
  });
  if (!read) std::fputs((lostMessage(outcome) + "\n").c_str(), con.err);
  std::fputs(outcome.note.c_str(), con.err);
  std::fflush(con.err);
}

void addMessages(OutputPieces& pieces, const FileOutcome& outcome, const std::string& path, const std::string& first) {
  bool any = false;
  auto add = [&](std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    pieces.add(any ? "," : "");
    pieces.add(dump(std::string(line)));
    any = true;
  };
  if (!first.empty()) add(first);
  std::string scratch;
  forEachLine(outcome.err, [&](std::string_view line) { add(messageLine(line, outcome, path, scratch)); });
  size_t start = 0;
  while (start < outcome.note.size()) {
    size_t end = outcome.note.find('\n', start);
    if (end == std::string::npos) end = outcome.note.size();
    add(std::string_view(outcome.note).substr(start, end - start));
    start = end + 1;
  }
}

void tellLost(console::Console& con, const FileOutcome& outcome) {
  std::fprintf(con.err, "%s\n", lostMessage(outcome).c_str());
  std::fflush(con.err);
}

bool DocumentBody::copy(const platform::Gathered& gathered, OutputPieces& pieces) {
  return gathered.readBack([&](const char* data, size_t size) {
    std::string_view piece(data, size);
    if (!copying_) piece = skipOpening(piece);
    for (size_t end; !piece.empty(); piece.remove_prefix(end + 1)) {
      end = piece.find('\n');
      held_.append(piece.substr(0, end));
      if (end == std::string_view::npos) break;
    }
    if (held_.size() > 2 * TAIL) {
      pieces.add(std::string_view(held_).substr(0, held_.size() - TAIL));
      held_.erase(0, held_.size() - TAIL);
    }
  });
}

std::string_view DocumentBody::skipOpening(std::string_view piece) {
  while (!piece.empty() && !copying_) {
    char c = piece.front();
    piece.remove_prefix(1);
    if (!text_.empty()) {
      seen_ += c;
      copying_ = seen_.ends_with(text_);
    } else if (opening_ > 0) {
      --opening_;
    } else if (escaped_) {
      escaped_ = false;
    } else if (c == '\\') {
      escaped_ = true;
    } else if (c == '"') {
      if (inString_) {
        copying_ = true;
      } else {
        inString_ = true;
      }
    }
  }
  return piece;
}

}  // namespace runs

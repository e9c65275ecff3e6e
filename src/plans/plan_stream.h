// The stream a plan is read from, a buffer's worth at a time, never whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "plans/plan_entry.h"

namespace plans {

// A plan read a piece at a time, never whole: by lines for TSV, by characters
// for JSON. A line, or a stretch of characters from a mark, longer than
// half the buffer ends the reading. Lines are counted only when one is asked
// for, over what has been read since.
class PlanStream {
 public:
  PlanStream(const PlanBytes& read, size_t bufferSize)
      : read_(read),
        longest_(bufferSize / 2),
        buffer_(bufferSize),
        position_(buffer_.data()),
        end_(position_),
        limit_(position_),
        lineEnd_(position_),
        counted_(position_) {}

  // The line at the reading position, without its line end, which stays to be
  // read; false at the end, after a failed read, or when the line is too long.
  bool peekLine(std::string_view& line);
  // Moves past the line that peekLine gave.
  void skipLine() {
    this->line();
    position_ = std::min(lineEnd_ + 1, end_);
    counted_ = position_;
    ++line_;
  }
  // A UTF-8 byte order mark, as some editors put before the first line:
  // taken at the plan's start only.
  void skipByteOrderMark();
  // The first character that is not blank, looked at without reading the line
  // it is on; the blank lines before it are read. EOF when there is none, or
  // when the blanks before it are too long a line.
  int firstNonBlank();

  // The character at the reading position, or EOF.
  int peek() {
    if (position_ == end_ && !fill()) return EOF;
    if (offset() - markAt_ >= longest_) {
      tooLong_ = true;
      return EOF;
    }
    return static_cast<unsigned char>(*position_);
  }
  void advance() { ++position_; }
  // The rest of the line at the reading position, without its line end, when
  // it is held whole and within the stretch.
  bool restOfLine(std::string_view& line) {
    if (limit_ <= position_) return false;
    const void* found = std::memchr(position_, '\n', static_cast<size_t>(limit_ - position_));
    if (found == nullptr && limit_ == end_ && fill()) {
      found = std::memchr(position_, '\n', static_cast<size_t>(limit_ - position_));
    }
    if (found == nullptr) return false;
    line = std::string_view(position_, static_cast<size_t>(static_cast<const char*>(found) - position_));
    return true;
  }
  // What is held from the reading position to the end of the stretch, with
  // more read first where what is held ends before the stretch does.
  std::string_view ahead(bool more) {
    if (more && limit_ == end_) fill();
    return std::string_view(position_, static_cast<size_t>(limit_ - position_));
  }
  // Moves the reading position to the end of what restOfLine or ahead gave.
  void skipTo(const char* at) { position_ = at; }
  // Starts a stretch at the reading position, or as far ahead.
  void mark(size_t ahead = 0) {
    markAt_ = offset() + ahead;
    markLine_ = line();
    keepMark_ = true;
    setLimit();
  }

  // Counted from 1, to the reading position.
  size_t line() {
    // By memchr, which is quicker than a count over lines of a few hundred bytes.
    while (const void* found = std::memchr(counted_, '\n', static_cast<size_t>(position_ - counted_))) {
      counted_ = static_cast<const char*>(found) + 1;
      ++line_;
    }
    counted_ = position_;
    return line_;
  }
  bool tooLong() const { return tooLong_; }
  size_t longest() const { return longest_; }
  size_t markLine() const { return markLine_; }  // where the line or stretch too long began
  size_t markAt() const { return markAt_; }      // where in the plan the stretch began, which is held
  int error() const { return error_; }

  // The characters from the reading position on, for the JSON parser: most
  // steps only compare the position with a limit, the end of what is held or
  // of the stretch, where peek decides. The end reads as a NUL, which the
  // parser takes as the end, as it does a NUL in the plan: either ends a value
  // unfinished.
  class Input {
   public:
    using Ch = char;
    explicit Input(PlanStream& stream) : stream_(stream) {}
    char Peek() const {
      if (stream_.position_ < stream_.limit_) return *stream_.position_;
      int c = stream_.peek();
      return c == EOF ? '\0' : static_cast<char>(c);
    }
    char Take() {
      if (stream_.position_ >= stream_.limit_ && stream_.peek() == EOF) return '\0';
      return *stream_.position_++;
    }
    size_t Tell() const { return stream_.offset(); }
    // Only parsing in place writes, which this input is never given to.
    char* PutBegin() { return nullptr; }
    void Put(char) {}
    void Flush() {}
    size_t PutEnd(char*) { return 0; }

   private:
    PlanStream& stream_;
  };

  size_t offset() const { return base_ + static_cast<size_t>(position_ - buffer_.data()); }
  // The character at an offset from the mark on, or EOF; one past the reading
  // position is read up to, as peek reads.
  int at(size_t where) {
    if (where < offset()) return static_cast<unsigned char>(buffer_[where - base_]);
    while (offset() < where) {
      if (peek() == EOF) return EOF;
      advance();
    }
    return peek();
  }
  // The text between two offsets from the mark on, as read.
  std::string_view text(size_t from, size_t to) const {
    return std::string_view(buffer_.data() + (from - base_), to - from);
  }
  // The line of the character at an offset from the mark to the reading
  // position, which the stream holds.
  size_t lineOf(size_t where);

 private:
  // Reads more after what is held, keeping what is not read yet; false when nothing more comes.
  bool fill();
  // Where the iterator must ask peek: at the end of what is held, or of the stretch.
  void setLimit() {
    size_t stretchEnd = markAt_ + longest_;
    const char* start = buffer_.data();
    limit_ = stretchEnd <= base_ ? start : std::min(end_, start + (stretchEnd - base_));
  }

  const PlanBytes& read_;
  size_t longest_;  // of a line or a stretch
  std::vector<char> buffer_;
  size_t base_ = 0;       // where in the plan buffer_ begins
  const char* position_;  // the reading position in buffer_
  const char* end_;       // of what buffer_ holds
  const char* limit_;     // for the iterator
  const char* lineEnd_;   // of the line peekLine gave
  const char* counted_;   // how far line_ has counted
  size_t line_ = 1;
  size_t markAt_ = 0;  // where in the plan the stretch began
  size_t markLine_ = 1;
  bool keepMark_ = false;
  bool tooLong_ = false;
  bool ended_ = false;
  int error_ = 0;
};

}  // namespace plans

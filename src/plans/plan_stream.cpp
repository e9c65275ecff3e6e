#include "plans/plan_stream.h"

namespace plans {

bool PlanStream::peekLine(std::string_view& line) {
  for (size_t searched = 0;;) {
    size_t held = static_cast<size_t>(end_ - position_);
    if (const void* found = std::memchr(position_ + searched, '\n', held - searched)) {
      lineEnd_ = static_cast<const char*>(found);
      break;
    }
    if (held > longest_ + 1) {  // the longest line and a CR
      lineEnd_ = end_;
      break;
    }
    searched = held;
    if (!fill()) {
      if (held == 0 || error_ != 0) return false;
      lineEnd_ = end_;
      break;
    }
  }
  // The line end is no part of the line's length, a CR before the LF included.
  line = std::string_view(position_, static_cast<size_t>(lineEnd_ - position_));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > longest_) {
    tooLong_ = true;
    markLine_ = this->line();
    return false;
  }
  return true;
}

void PlanStream::skipByteOrderMark() {
  while (end_ - position_ < 3 && fill()) {
  }
  if (std::string_view(position_, static_cast<size_t>(end_ - position_)).starts_with("\xEF\xBB\xBF")) {
    position_ += 3;
    counted_ = position_;
  }
}

int PlanStream::firstNonBlank() {
  for (const char* at = position_;;) {
    if (at == end_) {
      ptrdiff_t ahead = at - position_;
      if (!fill()) return EOF;
      at = position_ + ahead;
      continue;
    }
    char c = *at++;
    if (c == '\n') {
      position_ = at;
      counted_ = at;
      ++line_;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      return static_cast<unsigned char>(c);
    } else if (static_cast<size_t>(at - position_) > longest_ + (c == '\r')) {  // a CR may end the longest
      tooLong_ = true;
      markLine_ = line();
      return EOF;
    }
  }
}

size_t PlanStream::lineOf(size_t where) {
  size_t number = line();
  if (where >= offset()) return number;
  const char* from = buffer_.data() + (std::max(where, base_) - base_);
  return number - static_cast<size_t>(std::count(from, position_, '\n'));
}

bool PlanStream::fill() {
  if (ended_) return false;
  line();
  // JSON keeps the stretch from its mark, for the place of a failed parse to
  // be found again; a stretch is at most half the buffer.
  const char* keep = position_;
  if (keepMark_ && markAt_ >= base_ && markAt_ < offset()) keep = buffer_.data() + (markAt_ - base_);
  size_t kept = static_cast<size_t>(end_ - keep);
  size_t read = static_cast<size_t>(position_ - keep);
  base_ += static_cast<size_t>(keep - buffer_.data());
  std::memmove(buffer_.data(), keep, kept);
  position_ = buffer_.data() + read;
  end_ = buffer_.data() + kept;
  counted_ = position_;
  int error = 0;
  int64_t got = read_(buffer_.data() + kept, buffer_.size() - kept, error);
  if (got > 0) end_ += got;
  setLimit();
  if (got > 0) return true;
  ended_ = true;
  error_ = got < 0 ? error : 0;
  return false;
}

}  // namespace plans

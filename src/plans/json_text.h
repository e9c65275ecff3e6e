// Pieces of the JSON plan reader that work on its text alone.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "plans/plan_stream.h"

namespace plans {

// A number as the plan reads it: whole where it is an integer within 64 bits,
// and its text as written ("-0" too), which must be a finite number.
struct NumberText {
  bool whole;
  bool finite;
  std::string_view text;
};

inline NumberText numberText(std::string_view raw) {
  if (raw.find_first_of(".eE") == std::string_view::npos) {
    if (raw.front() == '-') {
      int64_t value = 0;
      auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
      if (error == std::errc() && end == raw.data() + raw.size()) return {true, true, raw};
    } else {
      uint64_t value = 0;
      auto [end, error] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
      if (error == std::errc() && end == raw.data() + raw.size()) return {true, true, raw};
    }
  }
  // Without an exponent, a number of fewer digits than a double's largest has is finite.
  if (raw.size() < 300 && raw.find_first_of("eE") == std::string_view::npos) return {false, true, raw};
  // strtod wants its text ended; a number this long is rare.
  std::string ended(raw);
  return {false, std::isfinite(std::strtod(ended.c_str(), nullptr)), raw};
}

// Whether a string read holds a surrogate of its own, which an escape alone
// can give: the encoding checked refuses one written out.
inline bool holdsSurrogate(const char* text, size_t length) {
  for (const char* at = text;
       (at = static_cast<const char*>(std::memchr(at, '\xED', length - static_cast<size_t>(at - text))));) {
    ++at;
    if (at < text + length && static_cast<unsigned char>(*at) >= 0xA0) return true;
  }
  return false;
}

// Whether text is ASCII and holds no backslash, eight bytes at a time.
inline bool plainAscii(std::string_view text) {
  constexpr uint64_t ONES = 0x0101010101010101u;
  constexpr uint64_t HIGHS = 0x8080808080808080u;
  uint64_t found = 0;
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    uint64_t backslashes = word ^ (ONES * '\\');
    found |= word | ((backslashes - ONES) & ~backslashes);
  }
  for (; at < text.size(); ++at) {
    auto c = static_cast<unsigned char>(text[at]);
    found |= c == '\\' ? HIGHS : c;
  }
  return (found & HIGHS) == 0;
}

// The plan from the reading position on, after a text that opens the
// containers a value being parsed was in.
class Reopened {
 public:
  using Ch = char;
  Reopened(std::string_view opening, PlanStream& stream) : opening_(opening), rest_(stream) {}
  char Peek() const { return at_ < opening_.size() ? opening_[at_] : rest_.Peek(); }
  char Take() { return at_ < opening_.size() ? opening_[at_++] : rest_.Take(); }
  size_t Tell() const { return rest_.Tell(); }
  char* PutBegin() { return nullptr; }
  void Put(char) {}
  void Flush() {}
  size_t PutEnd(char*) { return 0; }

 private:
  std::string_view opening_;
  size_t at_ = 0;
  PlanStream::Input rest_;
};

}  // namespace plans

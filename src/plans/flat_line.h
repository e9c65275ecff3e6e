// A JSON object of plain values, as most lines of a listing hold, read without the parser.
#pragma once

#include <rapidjson/reader.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace plans {

// What the quick reading came to: its object read, stopped by what a call
// refused, something else there, for the parser, or the text ending first.
enum class FlatLine { parsed, stopped, other, cutShort };

// Reads the object at the start of text, after blanks, on one line, when it
// holds only strings of ASCII without an escape, short numbers without an
// exponent, true, false and null, making the calls of handler that
// rapidjson's SAX reader would make, and sets length to where it ends;
// FlatLine::other for anything else, which the parser then reads from the
// start, its rules deciding. Read so at a fraction of the parser's cost.
template <typename Handler>
FlatLine readFlatObject(std::string_view text, Handler& handler, size_t& length) {
  const char* at = text.data();
  const char* end = at + text.size();
  auto notFlat = [&] { return at >= end ? FlatLine::cutShort : FlatLine::other; };
  auto blanks = [&] {
    while (at < end && (*at == ' ' || *at == '\t' || *at == '\r')) ++at;
  };
  // Past a string's closing quote; false for a control character, an escape
  // or a byte past ASCII in it, or no quote.
  auto string = [&](const char*& from, size_t& size) {
    from = ++at;
    while (at < end && *at != '"') {
      auto c = static_cast<unsigned char>(*at);
      if (c < 0x20 || c == '\\' || c >= 0x80) return false;
      ++at;
    }
    if (at == end) return false;
    size = static_cast<size_t>(at++ - from);
    return true;
  };
  auto digits = [&] {
    const char* first = at;
    while (at < end && *at >= '0' && *at <= '9') ++at;
    return at > first;
  };
  // A number of JSON's grammar, without an exponent and of a few digits:
  // the parser judges any other.
  auto number = [&] {
    const char* first = at;
    if (*at == '-') ++at;
    if (at < end && *at == '0') {
      ++at;
    } else if (at == end || *at < '1' || *at > '9' || !digits()) {
      return false;
    }
    if (at < end && *at == '.' && (++at, !digits())) return false;
    if (at < end && (*at == 'e' || *at == 'E')) return false;
    return at - first <= 18;
  };
  // A word cut by the end is read to the end, for the text to be told cut short.
  auto literal = [&](std::string_view word) {
    size_t held = std::min(word.size(), static_cast<size_t>(end - at));
    if (std::memcmp(at, word.data(), held) != 0) return false;
    at += held;
    return held == word.size();
  };
  blanks();
  if (at == end || *at != '{') return notFlat();
  ++at;
  if (!handler.StartObject()) return FlatLine::stopped;
  blanks();
  rapidjson::SizeType members = 0;
  if (at < end && *at == '}') {
    ++at;
  } else {
    for (;;) {
      const char* chars = nullptr;
      size_t count = 0;
      if (at == end || *at != '"' || !string(chars, count)) return notFlat();
      if (!handler.Key(chars, static_cast<rapidjson::SizeType>(count), false)) return FlatLine::stopped;
      blanks();
      if (at == end || *at != ':') return notFlat();
      ++at;
      blanks();
      if (at == end) return notFlat();
      const char* value = at;
      bool taken = true;
      if (*at == '"') {
        if (!string(chars, count)) return notFlat();
        taken = handler.String(chars, static_cast<rapidjson::SizeType>(count), false);
      } else if (*at == '-' || (*at >= '0' && *at <= '9')) {
        // A number that the text's end cuts may go on past it.
        if (!number() || at == end) return notFlat();
        taken = handler.RawNumber(value, static_cast<rapidjson::SizeType>(at - value), false);
      } else if (literal("true")) {
        taken = handler.Bool(true);
      } else if (literal("false")) {
        taken = handler.Bool(false);
      } else if (literal("null")) {
        taken = handler.Null();
      } else {
        return notFlat();
      }
      if (!taken) return FlatLine::stopped;
      ++members;
      blanks();
      if (at < end && *at == ',') {
        ++at;
        blanks();
        continue;
      }
      if (at < end && *at == '}') {
        ++at;
        break;
      }
      return notFlat();
    }
  }
  if (!handler.EndObject(members)) return FlatLine::stopped;
  length = static_cast<size_t>(at - text.data());
  return FlatLine::parsed;
}

// readFlatObject over a line that holds the object and blanks alone.
template <typename Handler>
FlatLine readFlatLine(std::string_view line, Handler& handler) {
  size_t length = 0;
  FlatLine read = readFlatObject(line, handler, length);
  if (read == FlatLine::cutShort) return FlatLine::other;
  if (read != FlatLine::parsed) return read;
  for (; length < line.size(); ++length) {
    if (line[length] != ' ' && line[length] != '\t' && line[length] != '\r') return FlatLine::other;
  }
  return FlatLine::parsed;
}

}  // namespace plans

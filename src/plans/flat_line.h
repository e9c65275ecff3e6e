// A line of JSON that holds one object of plain values, read without the parser.
#pragma once

#include <rapidjson/reader.h>

#include <cstring>
#include <string_view>

namespace plans {

// What the quick reading of a line came to: its object read, stopped by
// what a call refused, or something else on the line, for the parser.
enum class FlatLine { parsed, stopped, other };

// Reads a line of ASCII without an escape that holds one object of strings,
// short numbers without an exponent, true, false and null, making the calls
// of handler that rapidjson's SAX reader would make; FlatLine::other for
// anything else, which the parser then reads from the start, its rules
// deciding. Most lines of a listing are such, and read so at a fraction of
// the parser's cost.
template <typename Handler>
FlatLine readFlatLine(std::string_view line, Handler& handler) {
  const char* at = line.data();
  const char* end = at + line.size();
  auto blanks = [&] {
    while (at < end && (*at == ' ' || *at == '\t' || *at == '\r')) ++at;
  };
  // Past a string's closing quote; false for a control character in it, or no quote.
  auto string = [&](const char*& text, size_t& length) {
    text = ++at;
    while (at < end && *at != '"') {
      if (static_cast<unsigned char>(*at) < 0x20) return false;
      ++at;
    }
    if (at == end) return false;
    length = static_cast<size_t>(at++ - text);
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
  auto literal = [&](std::string_view word) {
    if (static_cast<size_t>(end - at) < word.size() || std::memcmp(at, word.data(), word.size()) != 0) return false;
    at += word.size();
    return true;
  };
  blanks();
  if (at == end || *at != '{') return FlatLine::other;
  ++at;
  if (!handler.StartObject()) return FlatLine::stopped;
  blanks();
  rapidjson::SizeType members = 0;
  if (at < end && *at == '}') {
    ++at;
  } else {
    for (;;) {
      const char* text = nullptr;
      size_t length = 0;
      if (at == end || *at != '"' || !string(text, length)) return FlatLine::other;
      if (!handler.Key(text, static_cast<rapidjson::SizeType>(length), false)) return FlatLine::stopped;
      blanks();
      if (at == end || *at != ':') return FlatLine::other;
      ++at;
      blanks();
      if (at == end) return FlatLine::other;
      const char* value = at;
      bool taken = true;
      if (*at == '"') {
        if (!string(text, length)) return FlatLine::other;
        taken = handler.String(text, static_cast<rapidjson::SizeType>(length), false);
      } else if (*at == '-' || (*at >= '0' && *at <= '9')) {
        if (!number()) return FlatLine::other;
        taken = handler.RawNumber(value, static_cast<rapidjson::SizeType>(at - value), false);
      } else if (literal("true")) {
        taken = handler.Bool(true);
      } else if (literal("false")) {
        taken = handler.Bool(false);
      } else if (literal("null")) {
        taken = handler.Null();
      } else {
        return FlatLine::other;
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
      return FlatLine::other;
    }
  }
  if (!handler.EndObject(members)) return FlatLine::stopped;
  blanks();
  return at == end ? FlatLine::parsed : FlatLine::other;
}

}  // namespace plans

#include "common/utf8.h"

namespace common {

// text[at] is read before any bounds check, so at must be below text.size().
size_t utf8Sequence(std::string_view text, size_t at, uint32_t& code) {
  auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return 0;
  // Keeps the lead's payload bits: for C3 A9, C3 & 1F is 3, and 3 << 6 | 29 gives E9.
  code = lead & (0x7Fu >> length);
  for (size_t k = 1; k < length; ++k) {
    auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3Fu);
  }
  static constexpr uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool isUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    size_t length = utf8Sequence(text, at, code);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string hexBytes(std::string_view text) {
  const char DIGITS[] = "0123456789abcdef";
  std::string hex;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    hex += DIGITS[byte >> 4];
    hex += DIGITS[byte & 0xF];
  }
  return hex;
}

bool bytesOfHex(std::string_view hex, std::string& bytes) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t at = 0; at < hex.size(); at += 2) {
    int high = digit(hex[at]);
    int low = digit(hex[at + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

}  // namespace common

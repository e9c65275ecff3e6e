// Reading UTF-8, for names shown and names counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// The length of the UTF-8 sequence at text[at], with its code point in code; 0
// when the bytes there are no UTF-8 (a stray or cut-off byte, an overlong form,
// a surrogate, a value past U+10FFFF).
size_t utf8Sequence(std::string_view text, size_t at, uint32_t& code);

// Whether the whole of text is UTF-8.
bool isUtf8(std::string_view text);

// text's bytes in hexadecimal, two lower-case digits a byte: "46ff".
std::string hexBytes(std::string_view text);

// The bytes that hexBytes gave hex, in either case; false where hex is none of its.
bool bytesOfHex(std::string_view hex, std::string& bytes);

}  // namespace common

#include "output/naming.h"

namespace output {
namespace {

// The length of the UTF-8 sequence that starts with lead, or 0 for a byte that
// cannot start one.
size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Where each character of text starts, when text is valid UTF-8.
bool characterStarts(std::string_view text, std::vector<size_t>& starts) {
  for (size_t at = 0; at < text.size();) {
    size_t length = sequenceLength(static_cast<unsigned char>(text[at]));
    if (length == 0 || at + length > text.size()) return false;
    for (size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    auto second = static_cast<unsigned char>(length > 1 ? text[at + 1] : 0);
    auto lead = static_cast<unsigned char>(text[at]);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F)) {
      return false;
    }
    starts.push_back(at);
    at += length;
  }
  return true;
}

}  // namespace

std::string outputBaseName(std::string_view typedName) {
  // Names of at most 8 characters were the rule where scenery files came from.
  const size_t SHORT_NAME_LIMIT = 8;
  size_t separator = typedName.find_last_of("\\:/");
  size_t partStart = separator == std::string_view::npos ? 0 : separator + 1;
  // Characters, not bytes, where the name is UTF-8; bytes where it is not.
  std::vector<size_t> starts;
  if (!characterStarts(typedName, starts)) {
    starts.clear();
    for (size_t at = 0; at < typedName.size(); ++at) starts.push_back(at);
  }
  size_t characters = starts.size();
  size_t partCharacters = 0;
  for (size_t start : starts) partCharacters += start >= partStart ? 1 : 0;
  std::string base(typedName);
  if (characters == SHORT_NAME_LIMIT || partCharacters >= SHORT_NAME_LIMIT) {
    base.resize(starts.back());
  }
  return base + '_';
}

std::string unusableOutputReason(std::string_view path, platform::FileKind kind) {
  std::string text(path);
  if (kind == platform::FileKind::link)
    return text + " is a symbolic link; the output file is never written through one";
  return text + " is " + platform::kindName(kind) + ", not a regular file; it cannot be the output file";
}

}  // namespace output

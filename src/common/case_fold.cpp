#include "common/case_fold.h"

#include <algorithm>
#include <cstdint>

#include "common/case_fold_table.h"
#include "common/utf8.h"

namespace common {
namespace {

void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string caseFolded(std::string_view text, CaseFolding folding) {
  if (!isUtf8(text)) return std::string(text);
  std::string folded;
  folded.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    size_t length = utf8Sequence(text, at, code);
    if (code >= 'A' && code <= 'Z') {
      folded += static_cast<char>(code - 'A' + 'a');
    } else if (code < 0x80) {
      folded += static_cast<char>(code);
    } else {
      const CaseFold* end = std::end(CASE_FOLDS);
      const CaseFold* found = std::lower_bound(std::begin(CASE_FOLDS), end, code,
                                               [](const CaseFold& row, uint32_t c) { return row.code < c; });
      if (found != end && found->code == code && folding == CaseFolding::simple) {
        appendUtf8(folded, found->simple);
      } else if (found != end && found->code == code) {
        for (uint32_t part : found->folded) {
          if (part != 0) appendUtf8(folded, part);
        }
      } else {
        folded.append(text, at, length);
      }
    }
    at += length;
  }
  return folded;
}

}  // namespace common

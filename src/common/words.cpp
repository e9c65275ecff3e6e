/*
 * Picks the closest known name by an edit-distance table per candidate, and separately escapes
 * control bytes for messages.
 */
#include "common/words.h"

#include <algorithm>
#include <cstdio>

namespace common {
namespace {

// Steps from a to b, a swap of neighbours being one (optimal string alignment).
size_t distance(std::string_view a, std::string_view b) {
  // d[i][j] is the steps from the first i bytes of a to the first j of b.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      // "ab" to "ba" costs 2 by changes alone; this brings it to 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string nearestName(std::string_view word, const std::vector<std::string>& names) {
  const size_t MOST_STEPS = 2;
  std::string nearest;
  size_t best = MOST_STEPS + 1;
  for (const std::string& name : names) {
    size_t steps = distance(word, name);
    // Both comparisons are strict: the first of equally near names stays, and a four-byte word
    // allows one step, a five-byte word two.
    if (steps < best && steps * 2 < word.size()) {
      best = steps;
      nearest = name;
    }
  }
  return nearest;
}

std::string shownText(std::string_view text) {
  std::string shown;
  for (char c : text) {
    // Unsigned, so bytes from 0x80 up pass unescaped even where char is signed.
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    shown += escaped;
  }
  return shown;
}

}  // namespace common

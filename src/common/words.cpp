#include "common/words.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace common {
namespace {

constexpr size_t MOST_STEPS = 2;

// Steps from a to b, a swap of neighbours being one (optimal string
// alignment), in three rows of the table: two before the current one, for
// the swaps.
size_t distance(std::string_view a, std::string_view b) {
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t changed = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, changed});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

}  // namespace

NearestName nearestName(std::string_view word, std::span<const std::string_view> names) {
  NearestName nearest;
  size_t best = MOST_STEPS + 1;
  for (std::string_view name : names) {
    // Names of lengths further apart than the steps allowed are never near.
    size_t apart = word.size() > name.size() ? word.size() - name.size() : name.size() - word.size();
    if (apart > MOST_STEPS) continue;
    size_t steps = distance(word, name);
    if (steps < best) {
      best = steps;
      nearest = {name, steps};
    }
  }
  return nearest;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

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

#include "commandline/nearest_name.h"

#include <algorithm>
#include <vector>

namespace commandline {
namespace {

constexpr size_t MOST_EDITS = 2;

// The edits that make a into b, a swap of neighbours counting as one.
size_t editDistance(std::string_view a, std::string_view b) {
  // Three rows of the table: two before the current one, for the swaps.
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

std::string_view nearestName(std::string_view name, std::span<const std::string_view> known) {
  std::string_view nearest;
  size_t best = MOST_EDITS + 1;
  for (std::string_view candidate : known) {
    // Names of lengths further apart than the edits allowed are never near.
    size_t apart = name.size() > candidate.size() ? name.size() - candidate.size() : candidate.size() - name.size();
    if (apart > MOST_EDITS) continue;
    size_t distance = editDistance(name, candidate);
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
  }
  return nearest;
}

}  // namespace commandline

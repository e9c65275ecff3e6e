// Words for messages: the known name nearest to a misspelt one, and a value
// shown whole, whatever bytes it holds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {

// The name in names nearest to word, counting a letter added, dropped, changed
// or two swapped as one step: only when it is within two steps and less than
// half of word's length away. Empty when none is that near.
std::string nearestName(std::string_view word, const std::vector<std::string>& names);

// text for a message: a control character (NUL, a line end, an escape) as
// \xNN, so that nothing in it cuts the message short or acts on the terminal.
std::string shownText(std::string_view text);

}  // namespace common

// Words for messages: the known name nearest to a misspelt one, and a value
// shown whole, whatever bytes it holds.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace common {

// The name in names nearest to word, counting a letter added, dropped, changed
// or two swapped as one step, and how many steps away it is: the first of
// several as near, and only when it is within two steps; else an empty name.
struct NearestName {
  std::string_view name;
  size_t steps = 0;
};
NearestName nearestName(std::string_view word, std::span<const std::string_view> names);

// text between single quotes, as a message names a file or a word: 'FIELD.sc1'.
std::string quoted(const std::string& text);

// text for a message: a control character (NUL, a line end, an escape) as
// \xNN, so that nothing in it cuts the message short or acts on the terminal.
std::string shownText(std::string_view text);

}  // namespace common

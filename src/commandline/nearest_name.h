// The known name that a misspelt one was meant to be, for a "did you mean".
#pragma once

#include <span>
#include <string_view>

namespace commandline {

// The name in known closest to name, at most two edits away (a character
// added, dropped or changed, or two neighbours swapped), the first of several
// as close; empty when none is that close.
std::string_view nearestName(std::string_view name, std::span<const std::string_view> known);

}  // namespace commandline

// Names as a file system that ignores case sees them.
#pragma once

#include <string>
#include <string_view>

namespace common {

// text with Unicode's full case folding ("FIELD" and "field" alike, "STRASSE"
// and "straße" too), so that two names that fold alike are one name to a file
// system that ignores case. Text that is not UTF-8 is left as it is: its bytes
// are all there is to compare.
std::string caseFolded(std::string_view text);

}  // namespace common

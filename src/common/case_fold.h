// Names as a file system that ignores case sees them.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Simple folding takes each letter to one other ("FIELD" and "field" alike),
// as Windows and vfat compare names; full folding may take one to several
// ("STRASSE" and "straße" alike too), as ext4's case-folding folders do.
enum class CaseFolding { simple, full };

// text folded, so that two names that fold alike are one name to a file
// system that folds so. Text that is not UTF-8 is left as it is: its bytes
// are all there is to compare.
std::string caseFolded(std::string_view text, CaseFolding folding);

}  // namespace common

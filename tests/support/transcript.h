// Pieces of the dialogue's standard output, for comparing whole transcripts.
#pragma once

#include <string>

namespace testsupport {

inline const std::string NAME_QUESTION = "What is the name of the input file (no extension)?\n";
inline const std::string MENU =
    "2: Polygon\n3: River\n4: Road\n5: Line\n7: Mountain\n8: Gate\n"
    "9: Building (including trees, automobiles, etc.)\n";
// The line end at the front is part of the question: after MENU, which ends its own last line, it
// shows as an empty line.
inline const std::string TYPE_QUESTION = "\nWhat is the type of object? (2-5, 7-9; 0 to quit)\n";
inline const std::string NUMBER_QUESTION = "\nWhat is the number of the object?\n";
inline const std::string CONFIRM_QUESTION = "Is this the object you want to change? (y/n)\n";
inline const std::string EDIT_QUESTION = "[E]nlarge, [R]educe, or [Q]uit?\n";
inline const std::string ENLARGE_QUESTION = "Enlargement factor? (1, 4, 16, 64, or 256)\n";
inline const std::string REDUCE_QUESTION = "Reduction factor? (1, 4, 16, or 64)\n";
inline const std::string RANGE_QUESTION = "What range do you want (nm)?\n";
inline const std::string OVERWRITE_QUESTION = "Output file already exists; overwrite (y/n)\n";
inline const std::string REPLACEMENT_QUESTION =
    "What name for the output file (drive/path if necessary; no extension)?\n";
// The line end right after "key" keeps this from matching inside HIT_ANY_KEY_TO_CONTINUE, so the
// two can be counted apart.
inline const std::string HIT_ANY_KEY = "Hit any key\n";
inline const std::string HIT_ANY_KEY_TO_CONTINUE = "Hit any key to continue\n";

// How many times needle stands in haystack.
inline int countOf(const std::string& haystack, const std::string& needle) {
  int count = 0;
  // The search goes on one character after the last match, not past its end, so overlapping
  // matches count: "aa" stands twice in "aaa". An empty needle matches at each position and at the
  // end, giving 3 for "ab".
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

}  // namespace testsupport

// The program's exit statuses, one set for the dialogue, the command line and
// the console below them.
#pragma once

namespace common {

constexpr int STATUS_DONE = 0;
// The dialogue's input ended before the working copy was made; a command-line
// edit or listing was refused. Nothing was written either way.
constexpr int STATUS_NO_ANSWER = 1;
constexpr int STATUS_REFUSED = 1;
// Two compared files differ, as cmp and diff tell it.
constexpr int STATUS_DIFFERENT = 1;
constexpr int STATUS_USAGE = 2;  // a wrong command-line argument
// Of many files, some were refused and the others written.
constexpr int STATUS_PARTLY_REFUSED = 3;
// A file or a standard stream could not be opened, read or written.
constexpr int STATUS_SYSTEM_ERROR = 255;
// Memory ran out for a record in the dialogue: a normal end there.
constexpr int STATUS_NO_MEMORY = 0;

}  // namespace common

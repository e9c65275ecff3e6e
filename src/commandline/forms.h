// The forms of the command line, one file each: each turns the options
// parsed into its request, refusing a wrong one, and hands it on. Each
// returns the exit status.
#pragma once

#include "commandline/options.h"
#include "console/console.h"

namespace commandline {

// --list, of one file or, with --select, of many (list_form.cpp).
int runList(console::Console& con, const Arguments& a, const Given& g);
// --compare (compare_form.cpp).
int runCompare(console::Console& con, const Arguments& a, const Given& g);
// --enlarge and --reduce, of one file or, with --select, of many (edit_form.cpp);
// of many, the OBJECT words are let go once they are the run's names.
int runEdit(console::Console& con, Arguments& a, const Given& g);
// --apply (apply_form.cpp).
int runApply(console::Console& con, const Arguments& a, const Given& g);

}  // namespace commandline

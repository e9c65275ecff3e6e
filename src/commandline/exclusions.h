// The forms of the command line, as the options given pick them, and the
// options that each form does not take.
#pragma once

#include <string>

#include "commandline/options.h"

namespace commandline {

// The forms, as the options given pick them; a mask, so that a row of the
// table of exclusions (exclusions.cpp) can name several.
enum Form : unsigned {
  LIST_FORM = 1,
  COMPARE_FORM = 2,
  APPLY_FORM = 4,
  ENLARGE_FORM = 8,
  REDUCE_FORM = 16,
  NO_FORM = 32,  // none of the above: nothing to do
};

// The form that the options given ask for, in the order that they decide it.
Form formOf(const Given& g);

// The first option given that form does not take, told as its row tells it; or nothing.
std::string excludedOption(Form form, const Given& g);

}  // namespace commandline

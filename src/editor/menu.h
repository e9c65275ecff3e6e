// The object menu: pick a type and a number, walk to that record, hand it on.
#pragma once

#include "editor/session.h"

namespace editor {

// Runs passes of the menu until the user chooses type 0 (or input ends).
void runObjectMenu(Session& s);

}  // namespace editor

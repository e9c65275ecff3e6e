// State that lives for the whole dialogue.
#pragma once

#include <memory>

#include "common/run.h"
#include "console/console.h"
#include "output/transaction.h"
#include "scenery/layout.h"

namespace editor {

struct Session {
  console::Console& con;
  scenery::ObjectTypeTable table;
  console::LineBuffer inputPath;
  console::LineBuffer outputPath;
  std::unique_ptr<output::Transaction> files;  // the working copy under its name, locked
  common::File work;                           // the working copy, open for reading and updating
  bool overwriteAccepted = false;
  bool objectChanged = false;
};

// The whole dialogue, from the first question to the last key. Returns the exit status.
int runEditor(console::Console& con);

}  // namespace editor

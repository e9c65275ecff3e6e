#include "editor/menu.h"

#include "common/objects.h"
#include "common/walk.h"
#include "editor/report.h"

namespace editor {
namespace {

using common::SectionWalk;
using console::printFormat;
using console::printLine;

constexpr int16_t NO_TYPE_YET = 10;

void printMenu(Session& s) {
  for (int type : common::EDITABLE_TYPES) {
    if (type == scenery::BUILDING_TYPE) {
      printFormat(s.con, "%d: %s %s\n", type, s.table[type].typeName, "(including trees, automobiles, etc.)");
    } else {
      printFormat(s.con, "%d: %s\n", type, s.table[type].typeName);
    }
  }
}

// Asks with one word emphasised: lead-in, word, rest of the question.
void askEmphasised(Session& s, const char* word, const char* rest) {
  console::print(s.con, "\nWhat is the ");
  console::emphasisOn(s.con);
  console::print(s.con, word);
  console::emphasisOff(s.con);
  printLine(s.con, rest);
}

// The type question, asked until the answer is a type offered or 0. The end of
// input reads as 0.
int16_t askType(Session& s) {
  int16_t type = NO_TYPE_YET;
  while (type != 0 && !scenery::isEditableType(type)) {
    askEmphasised(s, "type", (std::string(" of object? (") + common::EDITABLE_TYPES_TEXT + "; 0 to quit)").c_str());
    if (!console::readNumber(s.con, type)) type = 0;
  }
  return type;
}

void pause(Session& s) {
  printLine(s.con, "Hit any key to continue");
  console::waitForKey(s.con);
}

// Walks the chosen type's section to the wanted record and hands it on. The
// record after the wanted one is checked too before the walk stops.
void walkToObject(Session& s, int16_t type, int16_t wanted) {
  const scenery::ObjectTypeEntry& entry = s.table[type];
  SectionWalk walk(s.con, s.work.get(), entry.sectionOffset);
  bool found = false;
  while (walk.next()) {
    // Only a record that is handed on or stepped over must be whole.
    if (walk.number() <= wanted && !walk.canStep()) {
      common::reportDamagedRecord(s.con, entry.typeName, walk);
      pause(s);
      return;
    }
    walk.requireWhole();  // every record met must be whole, so a cut-off one is reported
    if (walk.number() == wanted) {
      found = true;
      walk.readRecord();
      handleFoundRecord(s, FoundRecord{walk.editableRecord(), walk.position(), type, wanted});
    }
    if (walk.number() > wanted) break;
    walk.step();
  }
  if (found) return;
  printFormat(s.con, "There is no object %d of type %s in file %s\n", wanted, entry.typeName, s.inputPath);
  pause(s);
}

}  // namespace

void runObjectMenu(Session& s) {
  for (;;) {
    console::clearScreen(s.con);
    printMenu(s);
    int16_t type = askType(s);
    if (type == 0) return;
    askEmphasised(s, "number", " of the object?");
    int16_t wanted = 0;
    if (!console::readNumber(s.con, wanted)) wanted = 0;
    walkToObject(s, type, wanted);
  }
}

}  // namespace editor

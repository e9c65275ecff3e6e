#include "console/console.h"
#include "editor/session.h"

int main() {
  console::Console con = console::standardConsole();
  return editor::runEditor(con);
}

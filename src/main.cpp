#include <string>
#include <vector>

#include "commandline/command_line.h"
#include "common/status.h"
#include "console/console.h"
#include "editor/session.h"
#include "platform/files.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  // Before anything is opened, so that no file can take a standard stream's place.
  // Without them a report could land in a file; nothing has been made yet.
  bool outputWasClosed = false;
  if (!platform::guardStandardDescriptors(outputWasClosed)) return common::STATUS_SYSTEM_ERROR;
  platform::installBreakHandlers();
  console::Console con = console::standardConsole();
  con.outClosedAtStart = outputWasClosed;
  if (argc <= 1) return editor::runEditor(con);
  return commandline::runCommandLine(con, std::vector<std::string>(argv + 1, argv + argc));
}

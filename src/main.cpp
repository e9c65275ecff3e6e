#include <cstdio>
#include <exception>
#include <new>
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
  // Whatever escapes the forms is told as the program's own failure, never
  // left to end it by terminate; files being made are removed on the way out.
  const char* why = nullptr;
  try {
    if (argc <= 1) return editor::runEditor(con);
    return commandline::runCommandLine(con, std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    why = "out of memory";
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "sc1resize: ended by a failure it did not expect: %s\n", error.what());
    return common::STATUS_SYSTEM_ERROR;
  } catch (...) {
    why = "of an unknown kind";
  }
  std::fflush(stdout);
  std::fprintf(stderr, "sc1resize: ended by a failure it did not expect: %s\n", why);
  return common::STATUS_SYSTEM_ERROR;
}

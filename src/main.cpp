#include <cstdio>
#include <string_view>

#include "console/console.h"
#include "editor/object_list.h"
#include "editor/session.h"
#include "platform/files.h"
#include "platform/terminal.h"

namespace {

constexpr int STATUS_USAGE = 2;

const char HELP[] =
    "Usage: sc1resize\n"
    "       sc1resize --list NAME\n"
    "Enlarge or reduce one object at a time in a copy of a scenery file.\n"
    "\n"
    "Without arguments, asks for the name of a scenery file (without \".sc1\"),\n"
    "copies it to a working copy whose name ends in \"_\", and asks which object to\n"
    "change and by how much. Answers can be typed or piped on standard input.\n"
    "The input file is never written.\n"
    "\n"
    "  --list NAME   list the objects of NAME.sc1 with their numbers, coordinates,\n"
    "                ScaleCode and range; writes nothing\n"
    "  --help        show this help and exit\n"
    "  --version     show the version and exit\n"
    "\n"
    "Exit status: 0 when the session ends, also after out of memory; 1 when input\n"
    "ends before the working copy is made; 2 for a wrong argument; 255 after a\n"
    "file could not be opened, read or written.\n";

int usageError(const char* problem, std::string_view argument) {
  std::fprintf(stderr, "sc1resize: %s '%.*s'; try 'sc1resize --help'\n", problem, static_cast<int>(argument.size()),
               argument.data());
  return STATUS_USAGE;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened, so that no file can take a standard stream's place.
  platform::guardStandardDescriptors();
  platform::installBreakHandlers();
  console::Console con = console::standardConsole();
  if (argc <= 1) return editor::runEditor(con);

  std::string_view option = argv[1];
  constexpr std::string_view LIST_EQUALS = "--list=";
  if (option == "--help" || option == "--version") {
    if (argc > 2) return usageError("unexpected argument", argv[2]);
    console::print(con, option == "--help" ? HELP : "sc1resize " SC1RESIZE_VERSION "\n");
    return console::finishOutput(con, 0);
  }
  if (option == "--list") {
    if (argc < 3) return usageError("a name of a scenery file must follow", option);
    if (argc > 3) return usageError("unexpected argument", argv[3]);
    return editor::listObjects(con, argv[2]);
  }
  if (option.starts_with(LIST_EQUALS)) {
    if (argc > 2) return usageError("unexpected argument", argv[2]);
    return editor::listObjects(con, option.substr(LIST_EQUALS.size()));
  }
  return usageError("unrecognized argument", option);
}

#include "common/run.h"

#include <cerrno>

namespace common {

void endWithIoError(console::Console& con, const char* label, scenery::IoStatus status) {
  console::reportFailure(con, label, scenery::describe(status));
  throw ProgramEnd{STATUS_SYSTEM_ERROR};
}

void endWithSystemError(console::Console& con, const std::string& text, int error) {
  console::reportSystemError(con, text.c_str(), error);
  throw ProgramEnd{STATUS_SYSTEM_ERROR};
}

void reportOpenFailure(console::Console& con, const char* path, const platform::Opened& opened) {
  if (opened.notRegular) {
    std::string why = std::string("Not a regular file: it is ") + platform::kindName(opened.kind);
    console::reportFailure(con, path, why.c_str());
  } else {
    console::reportSystemError(con, path, opened.error);
  }
}

void endWithNoMemory(console::Console& con) {
  console::reportSystemError(con, "malloc failed; insufficient memory:", ENOMEM);
  throw ProgramEnd{STATUS_NO_MEMORY};
}

}  // namespace common

#include "common/run.h"

#include <cerrno>

namespace common {
namespace {

// The status of every reason but running out of memory, which the front ends tell apart.
int statusOf(EndReason reason, int noMemoryStatus) {
  switch (reason) {
    case EndReason::noAnswer:
      return STATUS_NO_ANSWER;
    case EndReason::refused:
      return STATUS_REFUSED;
    case EndReason::systemError:
      return STATUS_SYSTEM_ERROR;
    case EndReason::noMemory:
      return noMemoryStatus;
  }
  return STATUS_SYSTEM_ERROR;
}

}  // namespace

int dialogueStatus(EndReason reason) { return statusOf(reason, STATUS_NO_MEMORY); }

int formStatus(EndReason reason) { return statusOf(reason, STATUS_SYSTEM_ERROR); }

int finishOutput(console::Console& con, int status) {
  return console::finishStreams(con) ? status : STATUS_SYSTEM_ERROR;
}

void endWithIoError(console::Console& con, const char* label, scenery::IoStatus status) {
  console::reportFailure(con, label, scenery::describe(status));
  throw ProgramEnd{EndReason::systemError};
}

std::string namedFailure(const std::string& path, const char* label) {
  if (path.empty()) return label;
  std::string text = path + ": " + label;
  if (text.back() == ':') text.pop_back();
  return text;
}

void endWithIoError(console::Console& con, const std::string& path, const char* label, scenery::IoStatus status) {
  console::reportFailure(con, namedFailure(path, label).c_str(), scenery::describe(status));
  throw ProgramEnd{EndReason::systemError};
}

void endWithSystemError(console::Console& con, const std::string& text, int error) {
  console::reportSystemError(con, text.c_str(), error);
  throw ProgramEnd{EndReason::systemError};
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
  throw ProgramEnd{EndReason::noMemory};
}

}  // namespace common

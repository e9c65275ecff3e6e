#include "common/run.h"

#include <cerrno>

#include "scenery/layout.h"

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

// Why a file could not be opened: the system's reason, or its kind.
std::string openFailureText(const platform::Opened& opened) {
  if (opened.notRegular) return std::string("Not a regular file: it is ") + platform::kindName(opened.kind);
  return platform::describeError(opened.error);
}

}  // namespace

int dialogueStatus(EndReason reason) { return statusOf(reason, STATUS_NO_MEMORY); }

int formStatus(EndReason reason) { return statusOf(reason, STATUS_SYSTEM_ERROR); }

int finishOutput(console::Console& con, int status) {
  // A failed stream replaces even a status that already told of another failure.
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

void endWithEarlyEnd(console::Console& con, const std::string& path, const std::string& where) {
  std::string text = std::string(scenery::describe({false, 0})) + ": " + where;
  console::reportFailure(con, namedFailure(path, "Read error:").c_str(), text.c_str());
  throw ProgramEnd{EndReason::systemError};
}

std::string fileLengthText(int64_t size) {
  return "it is " + std::to_string(size) + (size == 1 ? " byte" : " bytes") + " long";
}

std::string directoryEndPlace(int64_t size) {
  return fileLengthText(size) + ", and its section directory runs to offset " +
         std::to_string(scenery::DIRECTORY_OFFSET + 2 * scenery::TYPE_COUNT);
}

void endWithSystemError(console::Console& con, const std::string& text, int error) {
  console::reportSystemError(con, text.c_str(), error);
  throw ProgramEnd{EndReason::systemError};
}

void reportOpenFailure(console::Console& con, const char* path, const platform::Opened& opened,
                       const std::string& wayOut) {
  console::reportFailure(con, path, (openFailureText(opened) + wayOut).c_str());
}

void endWithNoMemory(console::Console& con) {
  // ENOMEM is named here instead of read from errno, which may hold another value by now.
  console::reportSystemError(con, "malloc failed; insufficient memory:", ENOMEM);
  throw ProgramEnd{EndReason::noMemory};
}

}  // namespace common

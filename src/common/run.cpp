#include "common/run.h"

#include <cctype>
#include <cerrno>
#include <string_view>
#include <vector>

#include "common/words.h"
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

namespace {

// Why a file could not be opened: the system's reason, or its kind.
std::string openFailureText(const platform::Opened& opened) {
  if (opened.notRegular) return std::string("Not a regular file: it is ") + platform::kindName(opened.kind);
  return platform::describeError(opened.error);
}

}  // namespace

void reportOpenFailure(console::Console& con, const char* path, const platform::Opened& opened) {
  console::reportFailure(con, path, openFailureText(opened).c_str());
}

namespace {

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The ".sc1" name in path's folder nearest to path's own, compared in lower
// case without the extension, with the folder as path gives it; empty when
// none is near.
std::string nearestSceneryName(const std::string& path) {
  constexpr std::string_view EXTENSION = ".sc1";
  size_t slash = path.find_last_of(platform::FOLDER_SEPARATORS);
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string wanted = lowerCase(std::string_view(path).substr(folder.size()));
  if (wanted.ends_with(EXTENSION)) wanted.resize(wanted.size() - EXTENSION.size());
  std::vector<std::string> names, stems;
  for (std::string& name : platform::namesInFolder(folder)) {
    std::string stem = lowerCase(name);
    if (!stem.ends_with(EXTENSION)) continue;
    stem.resize(stem.size() - EXTENSION.size());
    names.push_back(std::move(name));
    stems.push_back(std::move(stem));
  }
  std::vector<std::string_view> views(stems.begin(), stems.end());
  NearestName nearest = nearestName(wanted, views);
  if (nearest.name.empty()) return "";
  size_t at = 0;
  while (views[at].data() != nearest.name.data()) ++at;
  return folder + names[at];
}

}  // namespace

void reportInputOpenFailure(console::Console& con, const std::string& path, const platform::Opened& opened) {
  std::string hint;
  if (opened.notRegular && opened.kind == platform::FileKind::directory && !path.empty()) {
    bool separated = std::string_view(platform::FOLDER_SEPARATORS).find(path.back()) != std::string_view::npos;
    hint = "; to name the scenery files in it, give " + path + (separated ? "" : "/") + "*.sc1";
  } else if (!opened.notRegular && opened.error == ENOENT) {
    std::string nearest = nearestSceneryName(path);
    if (!nearest.empty()) hint = "; did you mean " + quoted(nearest) + "?";
  }
  console::reportFailure(con, path.c_str(), (openFailureText(opened) + hint).c_str());
}

void endWithNoMemory(console::Console& con) {
  console::reportSystemError(con, "malloc failed; insufficient memory:", ENOMEM);
  throw ProgramEnd{EndReason::noMemory};
}

}  // namespace common

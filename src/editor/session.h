// State that lives for the whole run, and the way a run ends early.
#pragma once

#include <cstdio>
#include <memory>

#include "console/console.h"
#include "platform/files.h"
#include "scenery/file_io.h"
#include "scenery/layout.h"

namespace editor {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
// An open file that is closed, unchecked, when dropped. Closes whose outcome
// matters are done by hand first.
using File = std::unique_ptr<std::FILE, FileCloser>;

// Thrown to end the run at once with an exit status; caught only at the top, so
// that the files still open are closed on the way out.
struct ProgramEnd {
  int status;
};

// Exit statuses.
constexpr int STATUS_DONE = 0;
constexpr int STATUS_NO_ANSWER = 1;  // input ended before the working copy was made
constexpr int STATUS_SYSTEM_ERROR = 255;
constexpr int STATUS_NO_MEMORY = 0;

struct Session {
  console::Console& con;
  scenery::ObjectTypeTable table;
  console::LineBuffer inputPath;
  console::LineBuffer outputPath;
  File work;  // the working copy, open for reading and updating
  bool overwriteAccepted = false;
  bool objectChanged = false;
};

// Reports a failed read or write under label ("Read error:", "Write error:") and
// ends the run with STATUS_SYSTEM_ERROR.
[[noreturn]] void endWithIoError(console::Console& con, const char* label, scenery::IoStatus status);

// Reports that path could not be opened, with the reason: the system's, or the
// kind of file it is when that is not a regular file.
void reportOpenFailure(console::Console& con, const char* path, const platform::Opened& opened);

// Reports that memory ran out and ends the run with STATUS_NO_MEMORY.
[[noreturn]] void endWithNoMemory(console::Console& con);

// The whole dialogue, from the first question to the last key. Returns the exit status.
int runEditor(console::Console& con);

}  // namespace editor

// How a run ends early, and how failed system calls are told: the same for the
// dialogue and the command line.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "common/status.h"
#include "console/console.h"
#include "platform/files.h"
#include "scenery/file_io.h"

namespace common {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
// An open file that is closed, unchecked, when dropped. Closes whose outcome
// matters are done by hand first.
using File = std::unique_ptr<std::FILE, FileCloser>;

// Thrown to end the run at once with an exit status; caught only at the top, so
// that the files still open are closed, and files being made removed, on the way out.
struct ProgramEnd {
  int status;
};

// Reports a failed read or write under label ("Read error:", "Write error:") and
// ends the run with STATUS_SYSTEM_ERROR.
[[noreturn]] void endWithIoError(console::Console& con, const char* label, scenery::IoStatus status);

// Reports "text: description of error" and ends the run with STATUS_SYSTEM_ERROR.
[[noreturn]] void endWithSystemError(console::Console& con, const std::string& text, int error);

// Reports that path could not be opened, with the reason: the system's, or the
// kind of file it is when that is not a regular file.
void reportOpenFailure(console::Console& con, const char* path, const platform::Opened& opened);

// Reports that memory ran out and ends the run with STATUS_NO_MEMORY.
[[noreturn]] void endWithNoMemory(console::Console& con);

}  // namespace common

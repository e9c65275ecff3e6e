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

// Why a run ends early. Each front end gives the reason its own exit status.
enum class EndReason {
  noAnswer,     // the dialogue's input ended before the working copy was made
  refused,      // a command-line form will not do what it was asked
  systemError,  // a file or a standard stream could not be opened, read or written
  noMemory,
};

// Thrown to end the run at once; caught only at the top, so that the files
// still open are closed, and files being made removed, on the way out.
struct ProgramEnd {
  EndReason reason;
};

// The exit status of an early end in the dialogue: running out of memory is a
// normal end there.
int dialogueStatus(EndReason reason);
// The exit status of an early end of a command-line form, cut short by running
// out of memory as by any other failure.
int formStatus(EndReason reason);

// Flushes standard output and resolves the exit status: a failed write to out
// at any point, reported as "Write error:", or a failed read from in makes it
// STATUS_SYSTEM_ERROR; otherwise status is returned as it is.
int finishOutput(console::Console& con, int status);

// Reports a failed read or write under label ("Read error:", "Write error:") and
// ends the run with EndReason::systemError.
[[noreturn]] void endWithIoError(console::Console& con, const char* label, scenery::IoStatus status);

// The command line's forms name the file of each failure, as they name a file
// that cannot be opened: "PATH: Read error" before the description. An empty
// path names none, as the dialogue tells it: the label alone.
std::string namedFailure(const std::string& path, const char* label);
[[noreturn]] void endWithIoError(console::Console& con, const std::string& path, const char* label,
                                 scenery::IoStatus status);

// A read that met the end of the file too early, on the command line, which
// says where: "PATH: Read error: the file ended too early: " and where.
[[noreturn]] void endWithEarlyEnd(console::Console& con, const std::string& path, const std::string& where);

// "it is 3000 bytes long": the start of every place endWithEarlyEnd tells.
std::string fileLengthText(int64_t size);
// Where a file of size bytes ends in its section directory, for endWithEarlyEnd.
std::string directoryEndPlace(int64_t size);

// Reports "text: description of error" and ends the run with EndReason::systemError.
[[noreturn]] void endWithSystemError(console::Console& con, const std::string& text, int error);

// Reports that path could not be opened, with the reason: the system's, or the
// kind of file it is when that is not a regular file; then wayOut, where the
// command line has one ("; did you mean 'FIELD.sc1'?").
void reportOpenFailure(console::Console& con, const char* path, const platform::Opened& opened,
                       const std::string& wayOut = "");

// Reports that memory ran out and ends the run with EndReason::noMemory.
[[noreturn]] void endWithNoMemory(console::Console& con);

}  // namespace common

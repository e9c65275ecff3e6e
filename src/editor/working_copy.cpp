// The program's outer frame: naming, the working copy, and the finish.
#include <cerrno>
#include <cstring>
#include <new>

#include "editor/menu.h"
#include "editor/naming.h"
#include "editor/session.h"

namespace editor {
namespace {

using console::printLine;

const char NAME_QUESTION[] = "What is the name of the input file (no extension)?";
const char OVERWRITE_QUESTION[] = "Output file already exists; overwrite (y/n)";
const char REPLACEMENT_QUESTION[] = "What name for the output file (drive/path if necessary; no extension)?";
const char NAME_TOO_LONG[] =
    "That name is too long: a file name made from it would have more than 19 characters, \".sc1\" included."
    " Please type a shorter one.";
const char OUTPUT_IS_INPUT[] = "The output file would replace the input file.";

constexpr size_t PATH_LIMIT = console::LINE_BUFFER_SIZE - 1;
constexpr size_t EXTENSION_LENGTH = sizeof SCENERY_EXTENSION - 1;
constexpr size_t COPY_BLOCK_SIZE = 256 * 1024;

// Stores name + ".sc1" in path, or returns false when that would not fit.
bool makePath(console::LineBuffer& path, std::string_view name) {
  if (name.size() + EXTENSION_LENGTH > PATH_LIMIT) return false;
  std::memcpy(path, name.data(), name.size());
  std::memcpy(path + name.size(), SCENERY_EXTENSION, EXTENSION_LENGTH + 1);
  return true;
}

// The first question: a name whose input and output paths both fit.
bool askInputName(Session& s) {
  printLine(s.con, NAME_QUESTION);
  for (;;) {
    console::LineBuffer typed;
    if (!console::readLine(s.con, typed)) return false;
    if (makePath(s.inputPath, typed) && makePath(s.outputPath, outputBaseName(typed))) return true;
    printLine(s.con, NAME_TOO_LONG);
  }
}

bool askReplacementName(Session& s) {
  printLine(s.con, REPLACEMENT_QUESTION);
  for (;;) {
    console::LineBuffer typed;
    if (!console::readLine(s.con, typed)) return false;
    if (makePath(s.outputPath, typed)) return true;
    printLine(s.con, NAME_TOO_LONG);
  }
}

// Settles outputPath: asks about an existing output file, and never lets the
// output be the input itself. Returns false when input ends first.
bool chooseOutput(Session& s) {
  bool replaced = false;
  for (;;) {
    if (sameFile(s.inputPath, s.outputPath)) {
      printLine(s.con, OUTPUT_IS_INPUT);
    } else {
      if (replaced) return true;  // a replacement name is used as typed
      // The probe stays open through the questions it raises.
      File probe(std::fopen(s.outputPath, "rb"));
      if (!probe) return true;
      char answer = console::askYesNo(s.con, OVERWRITE_QUESTION);
      if (answer == 0) return false;
      if (answer == 'y') {
        s.overwriteAccepted = true;
        return true;
      }
    }
    if (!askReplacementName(s)) return false;
    replaced = true;
  }
}

// Reports a path that cannot be opened, waits for the user, and ends the run.
[[noreturn]] void endWithOpenError(Session& s, const char* path) {
  console::reportSystemError(s.con, path);
  console::waitForKey(s.con);
  throw ProgramEnd{STATUS_SYSTEM_ERROR};
}

scenery::BlockBuffer makeCopyBlock(Session& s) {
  try {
    return scenery::BlockBuffer(COPY_BLOCK_SIZE);
  } catch (const std::bad_alloc&) {
    endWithNoMemory(s.con);
  }
}

void copyStream(Session& s, std::FILE* from, std::FILE* to) {
  scenery::BlockBuffer block = makeCopyBlock(s);
  for (;;) {
    errno = 0;
    size_t got = std::fread(block.data(), 1, block.size(), from);
    if (got > 0 && std::fwrite(block.data(), 1, got, to) != got) {
      endWithIoError(s.con, "Write error:", {false, errno});
    }
    if (got < block.size()) {
      if (std::ferror(from)) endWithIoError(s.con, "Read error:", {false, errno});
      return;
    }
  }
}

// Makes the working copy and opens it as the work stream with its directory read.
void openWorkingCopy(Session& s) {
  File input(std::fopen(s.inputPath, "r+b"));
  if (!input) endWithOpenError(s, s.inputPath);
  File output(std::fopen(s.outputPath, "w+b"));
  if (!output) endWithOpenError(s, s.outputPath);
  // Whole blocks go straight to the file: the stream's small buffer would split
  // each into two writes, which makes a large copy a fifth slower.
  std::setvbuf(output.get(), nullptr, _IONBF, 0);
  copyStream(s, input.get(), output.get());
  if (std::fclose(output.release()) != 0) endWithIoError(s.con, "Write error:", {false, errno});
  input.reset();

  s.work.reset(std::fopen(s.outputPath, "r+b"));
  if (!s.work) endWithOpenError(s, s.outputPath);
  scenery::IoStatus status = scenery::readSectionDirectory(s.work.get(), s.table);
  if (!status.ok) endWithIoError(s.con, "Read error:", status);
}

void finish(Session& s) {
  if (std::fclose(s.work.release()) != 0) endWithIoError(s.con, "Write error:", {false, errno});
  if (s.overwriteAccepted || s.objectChanged) {
    console::printFormat(s.con, "%s written to disk\n", s.outputPath);
  } else {
    std::remove(s.outputPath);
    console::printFormat(s.con, "%s deleted\n", s.outputPath);
  }
  printLine(s.con, "Hit any key to continue");
  console::waitForKey(s.con);
}

}  // namespace

void endWithIoError(console::Console& con, const char* label, scenery::IoStatus status) {
  console::reportFailure(con, label, scenery::describe(status));
  throw ProgramEnd{STATUS_SYSTEM_ERROR};
}

void endWithNoMemory(console::Console& con) {
  console::reportSystemError(con, "malloc failed; insufficient memory:", ENOMEM);
  throw ProgramEnd{STATUS_NO_MEMORY};
}

int runEditor(console::Console& con) {
  Session s{con, scenery::buildObjectTypeTable(), {}, {}, nullptr};
  int status = STATUS_DONE;
  try {
    console::clearScreen(con);
    if (!askInputName(s) || !chooseOutput(s)) throw ProgramEnd{STATUS_NO_ANSWER};
    openWorkingCopy(s);
    runObjectMenu(s);
    finish(s);
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  std::fflush(con.out);
  return status;
}

}  // namespace editor

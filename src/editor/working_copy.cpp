// The program's outer frame: naming, the working copy, and the finish.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "editor/menu.h"
#include "output/naming.h"
#include "editor/session.h"
#include "platform/files.h"

namespace editor {
namespace {

using console::printFormat;
using console::printLine;
using namespace common;
using output::SCENERY_EXTENSION;
using output::outputBaseName;
using output::unusableOutputReason;

const char NAME_QUESTION[] = "What is the name of the input file (no extension)?";
const char OVERWRITE_QUESTION[] = "Output file already exists; overwrite (y/n)";
const char REPLACEMENT_QUESTION[] = "What name for the output file (drive/path if necessary; no extension)?";
const char NAME_TOO_LONG[] =
    "That name is too long: a file name made from it would have more than 19 characters, \".sc1\" included."
    " Please type a shorter one.";
const char OUTPUT_IS_INPUT[] = "The output file would replace the input file.";

constexpr size_t PATH_LIMIT = console::LINE_BUFFER_SIZE - 1;
constexpr size_t EXTENSION_LENGTH = sizeof SCENERY_EXTENSION - 1;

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

// What is done with the output name once it is settled.
enum class OutputPlan { create, overwrite };

void tellUnusableOutput(Session& s, platform::FileKind kind, int error) {
  if (kind != platform::FileKind::link && error != 0) {
    printFormat(s.con, "%s cannot be used as the output file: %s.\n", s.outputPath, platform::describeError(error));
  } else {
    printFormat(s.con, "%s.\n", unusableOutputReason(s.outputPath, kind).c_str());
  }
}

// Settles outputPath: the output may not be the input, must be a regular file
// if it exists, and an existing one is overwritten only after a "y" for it.
// With replaceFirst, the current name has been refused and another is asked
// for first. Returns false when input ends first.
bool chooseOutput(Session& s, OutputPlan& plan, bool replaceFirst) {
  for (;; replaceFirst = true) {
    if (replaceFirst && !askReplacementName(s)) return false;
    if (platform::sameFile(s.inputPath, s.outputPath)) {
      printLine(s.con, OUTPUT_IS_INPUT);
      continue;
    }
    int error = 0;
    platform::FileKind kind = platform::kindOf(s.outputPath, error);
    if (kind == platform::FileKind::missing) {
      plan = OutputPlan::create;
      return true;
    }
    if (kind != platform::FileKind::regular) {
      tellUnusableOutput(s, kind, error);
      continue;
    }
    char answer = console::askYesNo(s.con, OVERWRITE_QUESTION);
    if (answer == 0) return false;
    if (answer == 'y') {
      plan = OutputPlan::overwrite;
      return true;
    }
  }
}

// Reports a path that cannot be opened, waits for the user, and ends the run.
[[noreturn]] void endWithOpenError(Session& s, const char* path, const platform::Opened& opened) {
  reportOpenFailure(s.con, path, opened);
  console::waitForKey(s.con);
  throw ProgramEnd{STATUS_SYSTEM_ERROR};
}

// Opens the settled output under an exclusive lock, emptied, as the one
// descriptor the rest of the run writes through. A file that appeared, vanished
// or changed since it was looked at, or that another session holds, sends the
// user back to the naming questions; nothing is emptied before it is locked.
int claimOutput(Session& s, OutputPlan plan) {
  for (;;) {
    bool creating = plan == OutputPlan::create;
    platform::Opened opened = creating ? platform::createExclusive(s.outputPath) : platform::openForUpdate(s.outputPath);
    if (!opened.ok()) {
      bool changed = creating ? opened.error == EEXIST
                              : opened.notRegular || opened.error == ENOENT || opened.error == ELOOP;
      if (!changed) endWithOpenError(s, s.outputPath, opened);
      if (!chooseOutput(s, plan, false)) throw ProgramEnd{STATUS_NO_ANSWER};
      continue;
    }
    platform::Descriptor output(opened.fd);
    int error = 0;
    platform::LockResult lock = platform::lockExclusive(output.get(), error);
    if (lock == platform::LockResult::busy) {
      printFormat(s.con, "%s is being edited in another session.\n", s.outputPath);
      if (!chooseOutput(s, plan, true)) throw ProgramEnd{STATUS_NO_ANSWER};
      continue;
    }
    if (lock == platform::LockResult::failed) {
      if (creating) platform::removeFile(s.outputPath);
      endWithOpenError(s, s.outputPath, platform::Opened{.error = error});
    }
    if (!creating) {
      if (int failed = platform::truncateToEmpty(output.get())) {
        endWithOpenError(s, s.outputPath, platform::Opened{.error = failed});
      }
    }
    // Agreement to overwrite one file says nothing about another name.
    s.overwriteAccepted = !creating;
    return output.release();
  }
}

// Makes the working copy and opens it as the work stream with its directory
// read. The copy stays open, and locked, from its creation to the finish.
void openWorkingCopy(Session& s) {
  OutputPlan plan = OutputPlan::create;
  if (!chooseOutput(s, plan, false)) throw ProgramEnd{STATUS_NO_ANSWER};
  platform::Opened opened = platform::openForReading(s.inputPath);
  if (!opened.ok()) endWithOpenError(s, s.inputPath, opened);
  platform::Descriptor input(opened.fd);
  platform::Descriptor output(claimOutput(s, plan));

  scenery::CopyStatus copied{};
  platform::setPartialFile(s.outputPath);  // a break during the copy takes it away
  try {
    copied = scenery::copyFile(input.get(), output.get());
  } catch (const std::bad_alloc&) {
    platform::setPartialFile(nullptr);
    endWithNoMemory(s.con);
  }
  platform::setPartialFile(nullptr);
  if (!copied.ok) endWithIoError(s.con, copied.readFailed ? "Read error:" : "Write error:", {false, copied.errorNumber});

  s.work.reset(fdopen(output.get(), "r+b"));
  if (!s.work) endWithOpenError(s, s.outputPath, platform::Opened{.error = errno});
  output.release();
  scenery::IoStatus status = scenery::readSectionDirectory(s.work.get(), s.table);
  if (!status.ok) endWithIoError(s.con, "Read error:", status);
}

// A kept copy reaches the disk before it is called written; an unchanged one is
// removed while it is still locked, and only if its name still leads to it.
void finish(Session& s) {
  File work(s.work.release());
  int fd = fileno(work.get());
  bool keep = s.overwriteAccepted || s.objectChanged;
  errno = 0;
  if (std::fflush(work.get()) != 0) endWithIoError(s.con, "Write error:", {false, errno});
  if (keep) {
    if (int error = platform::flushToDisk(fd)) endWithIoError(s.con, "Write error:", {false, error});
  } else if (platform::namesOpenFile(s.outputPath, fd)) {
    platform::removeFile(s.outputPath);
  }
  errno = 0;
  if (std::fclose(work.release()) != 0 && keep) endWithIoError(s.con, "Write error:", {false, errno});
  if (keep) {
    console::printFormat(s.con, "%s written to disk\n", s.outputPath);
  } else {
    console::printFormat(s.con, "%s deleted\n", s.outputPath);
  }
  printLine(s.con, "Hit any key to continue");
  console::waitForKey(s.con);
}

}  // namespace

int runEditor(console::Console& con) {
  Session s{con, scenery::buildObjectTypeTable(), {}, {}, nullptr};
  int status = STATUS_DONE;
  try {
    console::clearScreen(con);
    if (!askInputName(s)) throw ProgramEnd{STATUS_NO_ANSWER};
    openWorkingCopy(s);
    runObjectMenu(s);
    finish(s);
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  return console::finishOutput(con, status);
}

}  // namespace editor

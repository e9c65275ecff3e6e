// The program's outer frame: naming, the working copy, and the finish.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "editor/menu.h"
#include "editor/session.h"
#include "output/naming.h"
#include "output/transaction.h"
#include "platform/files.h"

namespace editor {
namespace {

using console::printFormat;
using console::printLine;
using namespace common;
using output::outputBaseName;
using output::SCENERY_EXTENSION;
using output::unusableOutputReason;

const char NAME_QUESTION[] = "What is the name of the input file (no extension)?";
const char OVERWRITE_QUESTION[] = "Output file already exists; overwrite (y/n)";
const char REPLACEMENT_QUESTION[] = "What name for the output file (drive/path if necessary; no extension)?";
const char NAME_TOO_LONG[] =
    "That name is too long: a file name made from it would have more than 19 bytes, \".sc1\" included."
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

// The first question: a name whose input and output paths both fit. The input
// is the file that the name leads to; one that leads to two ends the run, as
// an input that cannot be opened does.
bool askInputName(Session& s) {
  printLine(s.con, NAME_QUESTION);
  for (;;) {
    console::LineBuffer typed;
    if (!console::readLine(s.con, typed)) return false;
    if (makePath(s.inputPath, typed) && makePath(s.outputPath, outputBaseName(typed))) break;
    printLine(s.con, NAME_TOO_LONG);
  }
  output::InputName found = output::findInput(s.inputPath);
  if (!found.second.empty()) {
    std::string why = output::ambiguousInputReason(s.inputPath, found);
    why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
    printFormat(s.con, "%s.\n", why.c_str());
    console::waitForKey(s.con);
    throw ProgramEnd{EndReason::systemError};
  }
  // Only the case of the extension can differ, so the name fits as the typed one did.
  std::memcpy(s.inputPath, found.path.c_str(), found.path.size() + 1);
  return true;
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

// What is done with the output name once it is decided.
enum class OutputPlan { create, overwrite };

void tellUnusableOutput(Session& s, platform::FileKind kind, int error) {
  if (kind != platform::FileKind::link && error != 0) {
    printFormat(s.con, "%s cannot be used as the output file: %s.\n", s.outputPath, platform::describeError(error));
  } else {
    printFormat(s.con, "%s.\n", unusableOutputReason(s.outputPath, kind).c_str());
  }
}

// Decides outputPath: the output may not be the input, must be a regular file
// if it exists, and an existing one is overwritten only after a "y" for it.
// With replaceFirst, the current name has been refused and another is asked
// for first. Returns false when input ends first. The claim checks all of it
// again, since the name can change while a question waits.
bool chooseOutput(Session& s, OutputPlan& plan, bool replaceFirst) {
  for (;; replaceFirst = true) {
    if (replaceFirst && !askReplacementName(s)) return false;
    if (const char* reserved = platform::reservedNameReason(s.outputPath)) {
      printFormat(s.con, "%s %s.\n", s.outputPath, reserved);
      continue;
    }
    if (platform::sameFile(s.inputPath, s.outputPath)) {
      printLine(s.con, OUTPUT_IS_INPUT);
      continue;
    }
    output::Look look = output::lookAt(s.outputPath);
    if (look.kind == platform::FileKind::missing) {
      plan = OutputPlan::create;
      return true;
    }
    if (look.kind != platform::FileKind::regular) {
      tellUnusableOutput(s, look.kind, look.error);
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
  throw ProgramEnd{EndReason::systemError};
}

[[noreturn]] void endWithOutputError(Session& s, int error) {
  endWithOpenError(s, s.outputPath, platform::Opened{.error = error});
}

// A failure of the copy's files that no system error describes (a name that
// kept changing), or one that does.
[[noreturn]] void endWithOutcome(Session& s, const output::Result& result) {
  if (result.error != 0) endWithOutputError(s, result.error);
  printFormat(s.con, "%s.\n", output::describe(result).c_str());
  console::waitForKey(s.con);
  throw ProgramEnd{EndReason::systemError};
}

void tellBusy(Session& s) { printFormat(s.con, "%s is being edited in another session.\n", s.outputPath); }

// Claims the decided name. False when the name must be decided again: it was
// refused here (then replaceFirst says so), or a file appeared or went since
// the questions.
bool claimOutput(Session& s, output::Transaction& files, OutputPlan plan, bool& replaceFirst) {
  replaceFirst = true;
  output::Result claimed = files.claim();
  switch (claimed.outcome) {
    case output::Outcome::done:
      replaceFirst = false;
      return files.output().replaces() == (plan == OutputPlan::overwrite);
    case output::Outcome::exists:
      replaceFirst = false;
      return false;
    case output::Outcome::busy:
      tellBusy(s);
      return false;
    case output::Outcome::isInput:
      printLine(s.con, OUTPUT_IS_INPUT);
      return false;
    case output::Outcome::unusable:
      printFormat(s.con, "%s.\n", claimed.text.c_str());
      return false;
    default:
      break;
  }
  endWithOutcome(s, claimed);
}

// Makes the copy under the claimed name. False when the name must be decided
// again, as for claimOutput.
bool makeCopy(Session& s, output::Transaction& files, bool& replaceFirst) {
  output::Result made;
  try {
    made = files.commitCopy();
  } catch (const std::bad_alloc&) {
    // Nothing was made, so this is a failure like any other, not a normal end.
    console::reportSystemError(s.con, "malloc failed; insufficient memory:", ENOMEM);
    throw ProgramEnd{EndReason::systemError};
  }
  replaceFirst = true;
  switch (made.outcome) {
    case output::Outcome::done:
      for (const std::string& line : made.notKept) console::reportProblem(s.con, line);
      return true;
    case output::Outcome::busy:
      tellBusy(s);
      return false;
    case output::Outcome::leftByOther:
      printFormat(s.con, "%s.\n", output::describe(made).c_str());
      return false;
    case output::Outcome::appeared:
    case output::Outcome::replacedMeanwhile:
      replaceFirst = false;  // a file came or went at the name: ask about it again
      return false;
    case output::Outcome::readFailed:
      endWithIoError(s.con, "Read error:", {false, made.error});
    case output::Outcome::inputChanged:
      console::reportFailure(s.con, "Read error:", output::describe(made).c_str());
      throw ProgramEnd{EndReason::systemError};
    case output::Outcome::writeFailed:
      endWithIoError(s.con, "Write error:", {false, made.error});
    default:
      break;
  }
  endWithOutcome(s, made);
}

// Makes the working copy and opens it as the work stream with its directory
// read. The copy is made whole beside the output's name and only then moved
// onto it, so that a failed copy leaves nothing and an older output that the
// user agreed to replace stays whole until then. From its creation to the
// finish the copy is locked against other sessions.
void openWorkingCopy(Session& s) {
  OutputPlan plan = OutputPlan::create;
  if (!chooseOutput(s, plan, false)) throw ProgramEnd{EndReason::noAnswer};
  output::EditFiles names;
  names.input = s.inputPath;
  names.durable = false;  // flushed once, at the finish, if it is kept
  auto files = std::make_unique<output::Transaction>(names);
  platform::Opened opened = files->openInput();
  if (!opened.ok()) endWithOpenError(s, s.inputPath, opened);

  for (;;) {
    files->retarget(s.outputPath, plan == OutputPlan::overwrite);
    bool replaceFirst = false;
    if (claimOutput(s, *files, plan, replaceFirst) && makeCopy(s, *files, replaceFirst)) {
      // Agreement to overwrite one file says nothing about another name.
      s.overwriteAccepted = plan == OutputPlan::overwrite;
      s.files = std::move(files);
      break;
    }
    if (!chooseOutput(s, plan, replaceFirst)) throw ProgramEnd{EndReason::noAnswer};
  }

  int work = platform::duplicateDescriptor(s.files->output().fd());
  if (work < 0) endWithOutputError(s, errno);
  s.work.reset(fdopen(work, "r+b"));
  if (!s.work) {
    int error = errno;
    platform::closeFile(work);
    endWithOutputError(s, error);
  }
  scenery::IoStatus status = scenery::readSectionDirectory(s.work.get(), s.table);
  if (!status.ok) endWithIoError(s.con, "Read error:", status);
}

// Why the copy's name no longer leads to it.
const char REPLACED_MEANWHILE[] = "it was replaced by another file during the session, which is left as it is";

// A kept copy reaches the disk, its folder too, before it is called written; an
// unchanged one is called deleted only once its name no longer leads to it.
// Returns the exit status.
int finish(Session& s) {
  File work(s.work.release());
  bool keep = s.overwriteAccepted || s.objectChanged;
  errno = 0;
  if (std::fflush(work.get()) != 0) endWithIoError(s.con, "Write error:", {false, errno});
  errno = 0;
  if (std::fclose(work.release()) != 0) endWithIoError(s.con, "Write error:", {false, errno});
  int status = STATUS_DONE;
  output::Output& copy = s.files->output();
  int error = keep ? copy.confirm() : copy.removePublished();
  // A failed close can lose what the flush did not: the copy is written only
  // once it is closed too.
  int closed = copy.close();
  if (error == 0 && keep) error = closed;
  if (error == platform::STALE_NAME) {
    console::reportFailure(s.con, s.outputPath, REPLACED_MEANWHILE);
    status = STATUS_SYSTEM_ERROR;
  } else if (error != 0 && keep) {
    endWithIoError(s.con, "Write error:", {false, error});
  } else if (error != 0) {
    console::reportSystemError(s.con, s.outputPath, error);
    status = STATUS_SYSTEM_ERROR;
  } else {
    printFormat(s.con, keep ? "%s written to disk\n" : "%s deleted\n", s.outputPath);
  }
  printLine(s.con, "Hit any key to continue");
  console::waitForKey(s.con);
  return status;
}

}  // namespace

int runEditor(console::Console& con) {
  Session s{con, scenery::buildObjectTypeTable(), {}, {}, nullptr, nullptr};
  int status = STATUS_DONE;
  try {
    console::clearScreen(con);
    if (!askInputName(s)) throw ProgramEnd{EndReason::noAnswer};
    openWorkingCopy(s);
    runObjectMenu(s);
    status = finish(s);
  } catch (const ProgramEnd& end) {
    status = dialogueStatus(end.reason);
  }
  return finishOutput(con, status);
}

}  // namespace editor

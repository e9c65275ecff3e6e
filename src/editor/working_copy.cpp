// The program's outer frame: naming, the working copy, and the finish.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "editor/menu.h"
#include "output/naming.h"
#include "editor/session.h"
#include "output/output.h"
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
    throw ProgramEnd{STATUS_SYSTEM_ERROR};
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
  throw ProgramEnd{STATUS_SYSTEM_ERROR};
}

[[noreturn]] void endWithOutputError(Session& s, int error) {
  endWithOpenError(s, s.outputPath, platform::Opened{.error = error});
}

void tellBusy(Session& s) { printFormat(s.con, "%s is being edited in another session.\n", s.outputPath); }

// Claims the settled name. False when the name must be settled again: it was
// refused here (then replaceFirst says so), or a file appeared or went since
// the questions.
bool claimOutput(Session& s, output::Output& out, OutputPlan plan, int inputFd, bool& replaceFirst) {
  replaceFirst = true;
  switch (out.claim(inputFd)) {
    case output::ClaimOutcome::claimed:
      replaceFirst = false;
      return out.replaces() == (plan == OutputPlan::overwrite);
    case output::ClaimOutcome::busy:
      tellBusy(s);
      return false;
    case output::ClaimOutcome::isInput:
      printLine(s.con, OUTPUT_IS_INPUT);
      return false;
    case output::ClaimOutcome::unusable:
      printFormat(s.con, "%s.\n", out.unusableText().c_str());
      return false;
    case output::ClaimOutcome::failed:
      break;
  }
  endWithOutputError(s, out.error());
}

// Copies the input whole into the output's new file. A failure removes the file.
void copyInput(Session& s, output::Output& out, int inputFd) {
  if (int error = platform::seekToStart(inputFd)) endWithIoError(s.con, "Read error:", {false, error});
  scenery::CopyStatus copied{};
  try {
    copied = scenery::copyFile(inputFd, out.fd());
  } catch (const std::bad_alloc&) {
    // Nothing was made, so this is a failure like any other, not a normal end.
    console::reportSystemError(s.con, "malloc failed; insufficient memory:", ENOMEM);
    throw ProgramEnd{STATUS_SYSTEM_ERROR};
  }
  if (!copied.ok) endWithIoError(s.con, copied.readFailed ? "Read error:" : "Write error:", {false, copied.errorNumber});
}

// Makes the working copy and opens it as the work stream with its directory
// read. The copy is made whole beside the output's name and only then moved
// onto it, so that a failed copy leaves nothing and an older output that the
// user agreed to replace stays whole until then. From its creation to the
// finish the copy is locked against other sessions.
void openWorkingCopy(Session& s) {
  OutputPlan plan = OutputPlan::create;
  if (!chooseOutput(s, plan, false)) throw ProgramEnd{STATUS_NO_ANSWER};
  platform::Opened opened = platform::openForReading(s.inputPath);
  if (!opened.ok()) endWithOpenError(s, s.inputPath, opened);
  platform::Descriptor input(opened.fd);

  for (;;) {
    auto out = std::make_unique<output::Output>(s.outputPath);
    bool replaceFirst = false;
    if (claimOutput(s, *out, plan, input.get(), replaceFirst)) {
      if (int error = out->make()) {
        if (error != EBUSY) endWithOutputError(s, error);
        tellBusy(s);
        if (!chooseOutput(s, plan, true)) throw ProgramEnd{STATUS_NO_ANSWER};
        continue;
      }
      copyInput(s, *out, input.get());
      output::Output::Published published = out->publish(false);
      if (published == output::Output::Published::failed) endWithOutputError(s, out->error());
      if (published == output::Output::Published::done) {
        // Agreement to overwrite one file says nothing about another name.
        s.overwriteAccepted = plan == OutputPlan::overwrite;
        s.output = std::move(out);
        break;
      }
      replaceFirst = false;  // a file came or went at the name: ask about it again
    }
    if (!chooseOutput(s, plan, replaceFirst)) throw ProgramEnd{STATUS_NO_ANSWER};
  }

  int work = platform::duplicateDescriptor(s.output->fd());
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
  int error = keep ? s.output->settle() : s.output->removePublished();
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
  s.output->close();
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
    if (!askInputName(s)) throw ProgramEnd{STATUS_NO_ANSWER};
    openWorkingCopy(s);
    runObjectMenu(s);
    status = finish(s);
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  return console::finishOutput(con, status);
}

}  // namespace editor

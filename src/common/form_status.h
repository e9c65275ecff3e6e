// How a command-line form ends: its own status, a refusal, or the status of an
// early end.
#pragma once

#include <new>
#include <string>

#include "common/run.h"
#include "common/walk.h"
#include "console/console.h"

namespace common {

// Tells why the form will not do what it was asked, and ends it with
// STATUS_REFUSED before anything is written.
[[noreturn]] inline void refuse(console::Console& con, const std::string& why) {
  console::reportProblem(con, why);
  throw common::ProgramEnd{common::EndReason::refused};
}

// Refuses a selection behind a record the walk cannot step over, in the
// dialogue's own words, on the error stream.
[[noreturn]] inline void refuseDamaged(console::Console& con, const char* typeName, const common::SectionWalk& walk) {
  console::Console errors = console::errorConsole(con);
  common::reportDamagedRecord(errors, typeName, walk);
  throw common::ProgramEnd{common::EndReason::refused};
}

// Runs form, which returns an exit status or ends early through
// common::ProgramEnd, and resolves the status with the console's. Running out of
// memory ends the dialogue normally, but cuts a command-line form short: it is a
// failure here. abandon runs on an early end, to finish what was begun (a
// document's closing brackets); a failed write to standard output is one.
template <typename Form, typename Abandon>
int runForm(console::Console& con, Form form, Abandon abandon) {
  int status = common::STATUS_DONE;
  try {
    try {
      status = form();
    } catch (const std::bad_alloc&) {
      common::endWithNoMemory(con);
    }
  } catch (const common::ProgramEnd& end) {
    status = common::formStatus(end.reason);
    abandon();
  } catch (const console::OutputFailed&) {
    // Told by finishOutput, as any failed write is.
    status = common::STATUS_SYSTEM_ERROR;
    abandon();
  }
  return common::finishOutput(con, status);
}

}  // namespace common

#include "runs/run_end.h"

#include <cstdio>

#include "common/run.h"
#include "common/status.h"
#include "platform/signals.h"

namespace runs {

int RunEnd::status() const {
  if (failed > 0) return common::STATUS_SYSTEM_ERROR;
  if (refused > 0 && edited + unchanged == 0) return common::STATUS_REFUSED;
  if (refused > 0) return common::STATUS_PARTLY_REFUSED;
  return common::STATUS_DONE;
}

void tally(RunEnd& end, const FileOutcome& outcome) {
  if (outcome.status == common::STATUS_DONE) {
    if (outcome.tally.unchanged) {
      ++end.unchanged;
    } else {
      ++end.edited;
    }
    end.changed += outcome.tally.changed;
    end.skipped += outcome.tally.skipped;
  } else if (outcome.status == common::STATUS_REFUSED) {
    ++end.refused;
  } else {
    ++end.failed;
  }
}

const char* plural(size_t count, const char* one, const char* many) { return count == 1 ? one : many; }

void endAfterBreak(console::Console& con, const RunEnd& end, const std::vector<std::string>& paths, size_t told) {
  console::Console errors = console::errorConsole(con);
  std::fflush(con.out);
  std::string text =
      "broken off: " + std::to_string(told) + " of " + std::to_string(paths.size()) + " files done, as told above";
  if (end.removedAny) text += "; what the files in progress were making is removed";
  console::reportProblem(errors, text);
  for (size_t index : end.notDone) console::reportProblem(errors, paths[index] + ": not done");
  platform::BreakWatch::endAs(end.brokenBy);
}

int endAfterFailedWrite(console::Console& con, const std::string& summary, const std::vector<std::string>& paths,
                        const std::vector<const char*>& statuses) {
  common::finishOutput(con, 0);
  console::Console errors = console::errorConsole(con);
  console::reportProblem(errors, summary);
  for (size_t i = 0; i < paths.size(); ++i) {
    console::reportProblem(errors, paths[i] + ": " + (statuses[i] != nullptr ? statuses[i] : "not done"));
  }
  return common::STATUS_SYSTEM_ERROR;
}

}  // namespace runs

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/run.h"
#include "common/status.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "runs/file_outcome.h"
#include "runs/file_telling.h"
#include "runs/flush_policy.h"
#include "runs/many_files.h"
#include "runs/run_end.h"
#include "runs/scheduler.h"

namespace runs {
namespace {

using edits::EditRequest;
using edits::EditTally;
using edits::ReportFormat;

// Where what written files were made into was missing when the run began:
// a folder this run makes.
std::vector<std::string> foldersMissing(const ManyEdits& run) {
  std::vector<std::string> missing;
  const std::string& folder = run.model.folderToMake;
  if (run.size() == 0 || folder.empty()) return missing;
  int error = 0;
  if (platform::kindOf(folder.c_str(), error) == platform::FileKind::missing) missing.push_back(folder);
  return missing;
}

}  // namespace

int runManyEdits(console::Console& con, const ManyEdits& run, int jobs) {
  const edits::EditRequest& model = run.model;
  bool flushLater = run.size() > 0 && flushedByTheRun(model);
  const std::vector<std::string>& paths = run.inputs;
  bool json = run.size() > 0 && model.report == edits::ReportFormat::json;
  if (json) console::print(con, "{\"files\":[");
  size_t told = 0;
  RunEnd whole;
  std::vector<const char*> statuses(paths.size(), nullptr);
  std::vector<std::string> unmade = foldersMissing(run);
  // Each file's request is whole only while it is worked on, so that a run
  // holds no second copy of them all.
  auto work = [&](console::Console& fileCon, size_t index, edits::EditTally& counts) {
    edits::EditRequest request = run.request(index);
    request.flushLater = flushedByTheRun(request);
    return edits::runEditOfMany(fileCon, request, counts, lineLead(request.inputPath));
  };
  auto tell = [&](size_t index, FileOutcome& outcome) {
    tally(whole, outcome);
    statuses[index] = statusName(outcome);
    const std::string& input = run.inputs[index];
    // Told once, just before the first file written into it.
    std::string folderMade;
    if (auto folder = std::find(unmade.begin(), unmade.end(), model.folderToMake);
        folder != unmade.end() && wrote(outcome, model)) {
      folderMade = std::string(con.errorPrefix) + edits::madeFolderMessage(*folder);
      unmade.erase(folder);
      console::flushOutput(con);
      std::fprintf(con.err, "%s\n", folderMade.c_str());
      std::fflush(con.err);
    }
    OutputPieces pieces(con);
    bool read = true;
    if (json) {
      pieces.add(told == 0 ? "\n" : ",\n");
      pieces.add("{\"input\":" + dump(input) + ",\"status\":" + dump(statusName(outcome)));
      if (outcome.tally.reported) {
        DocumentBody body = DocumentBody::afterFirstString(std::strlen("{\"input\":"));
        read = body.copy(outcome.out, pieces);
        std::string& tail = body.tail();
        if (outcome.status != common::STATUS_DONE) {
          const std::string_view written = "],\"written\":true";
          if (size_t at = tail.rfind(written); at != std::string::npos) {
            tail.replace(at + written.size() - 4, 4, "false");
          }
        }
        if (tail.ends_with('}')) tail.pop_back();
        pieces.add(tail);
      } else {
        pieces.add(",\"output\":" + dump(run.outputs[index]));
      }
      pieces.add(",\"messages\":[");
      addMessages(pieces, outcome, input, "");
      pieces.add("]}");
      pieces.send();
      showMessages(con, outcome, input);
    } else {
      // Its lines as they happened, its name in front of each already: the
      // result line, the last, after the messages.
      bool lastAfter = outcome.tally.reported && outcome.status == common::STATUS_DONE;
      LastLineHeld lines(pieces);
      if (!outcome.notOnDisk) read = lines.copy(outcome.out);
      if (!lastAfter) lines.sendLast();
      pieces.send();
      showMessages(con, outcome, input);
      if (lastAfter) {
        lines.sendLast();
        pieces.send();
      }
    }
    if (!read) tellLost(con, outcome);
    ++told;
  };
  bool dryRun = run.size() > 0 && model.dryRun;
  auto conclude = [&](RunEnd& end) {
    // A file still being told when a break ran out of time keeps the counts.
    if (!end.countsTold) endAfterBreak(con, end, paths, paths.size() - end.notDone.size());
    end.edited = whole.edited;
    end.unchanged = whole.unchanged;
    end.refused = whole.refused;
    end.failed = whole.failed;
    end.changed = whole.changed;
    end.skipped = whole.skipped;
    size_t files = end.edited + end.unchanged + end.refused + end.failed;
    char line[256];
    std::snprintf(line, sizeof line,
                  "%zu %s%s: %zu edited, %zu unchanged, %zu refused, %zu failed; %zu %s %s, %zu skipped", files,
                  plural(files, "file", "files"), dryRun ? " (dry run)" : "", end.edited, end.unchanged, end.refused,
                  end.failed, end.changed, plural(end.changed, "object", "objects"),
                  dryRun ? "would be changed" : "changed", end.skipped);
    if (con.outError != 0) {
      int status = endAfterFailedWrite(con, line, paths, statuses);
      if (end.brokenBy != 0) platform::BreakWatch::endAs(end.brokenBy);
      return status;
    }
    if (json) {
      Json summary = {{"files", run.size()},
                      {"edited", end.edited},
                      {"unchanged", end.unchanged},
                      {"refused", end.refused},
                      {"failed", end.failed},
                      {"changed", end.changed},
                      {"skipped", end.skipped},
                      {"dry_run", dryRun},
                      {"done", files},
                      {"broken_off", end.brokenBy != 0}};
      console::printFormat(con, "\n],\"summary\":%s}\n", dump(summary).c_str());
    } else {
      console::printFormat(con, "%s\n", line);
    }
    if (end.brokenBy != 0) {
      common::finishOutput(con, 0);
      endAfterBreak(con, end, paths, files);
    }
    return common::finishOutput(con, end.status());
  };
  // A failed write stops the run between files, not inside one.
  con.endAtFailedWrite = false;
  Scheduler scheduler(con, paths, jobs, work, tell,
                      flushLater ? FlushPolicy(flushWrittenOutputs(run, jobs)) : FlushPolicy());
  return scheduler.run(conclude);
}

}  // namespace runs

#include "edits/batch_edit.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/form_status.h"
#include "common/run.h"
#include "common/status.h"
#include "edits/edit_changes.h"
#include "edits/edit_report.h"
#include "edits/merged_patches.h"
#include "edits/place_match.h"
#include "output/naming.h"
#include "output/transaction.h"
#include "platform/files.h"
#include "platform/signals.h"

namespace edits {
namespace {

using common::ProgramEnd;

// What a single edit tells after it is in place, should standard output fail:
// where its files are, unless a failure told it already. A reader that goes
// away from then on fails a write instead of ending the run untold; before,
// the signal ends it as any other, removing what was being made.
struct LateTelling {
  std::vector<std::string> inPlace;
  std::optional<platform::PipeWritesFail> pipeWritesFail;
};

[[noreturn]] void endInPlace(console::Console& con, const EditRequest& request, LateTelling* late) {
  if (late != nullptr) late->inPlace.clear();
  for (const std::string& line : whatIsInPlace(request)) console::reportProblem(con, line);
  throw ProgramEnd{common::EndReason::systemError};
}

// Of a plan by place, some of whose rows were left out: the others written.
int partStatus(const EditRequest& request) {
  bool partly = request.places != nullptr && rowsLeftOut(*request.places) > 0;
  return partly ? common::STATUS_PARTLY_REFUSED : common::STATUS_DONE;
}

output::EditFiles editFiles(const EditRequest& request) {
  output::EditFiles files;
  files.input = request.inputPath;
  files.output = request.outputPath;
  files.keptOriginal = request.backupPath;
  files.inPlace = request.inPlace;
  files.replaceExisting = request.force;
  files.folderToMake = request.folderToMake;
  files.flushLater = request.flushLater && !request.inPlace;
  files.dryRun = request.dryRun;
  return files;
}

// The selection is checked against a read of the input before anything is
// made, so that a refusal writes nothing and costs a walk; the copy is then of
// that very version. late: for a single edit, what it tells late.
int batchEdit(console::Console& con, const EditRequest& request, EditTally* tally, LateTelling* late,
              std::string_view lead) {
  output::Transaction files(editFiles(request));
  platform::Opened opened = files.openInput();
  if (!opened.ok()) {
    common::reportOpenFailure(con, request.inputPath.c_str(), opened, output::inputWayOut(request.inputPath, opened));
    return common::STATUS_SYSTEM_ERROR;
  }
  // A plan by place is found in the very version that the edit then reads.
  std::optional<EditRequest> byPlace;
  std::unique_ptr<EditChanges> found;
  auto findChanges = [&] {
    if (request.places != nullptr) byPlace = findByPlace(con, files.inputFd(), request);
    found = std::make_unique<EditChanges>(con, files.inputFd(), byPlace ? *byPlace : request);
    if (std::string clash = bytesWrittenTwice(*found); !clash.empty()) common::refuse(con, clash);
    if (found->changed() == 0 && tally == nullptr) refuseNothingToChange(con, *found);
  };
  // A dry run is a check: what is wrong with the objects is told first, and
  // what is wrong with the output's name after it, rather than instead.
  if (request.dryRun) {
    try {
      findChanges();
    } catch (const ProgramEnd& end) {
      if (end.reason == common::EndReason::refused) {
        if (output::Result claimed = files.claim(); output::isRefusal(claimed)) {
          console::reportProblem(con, output::describe(claimed));
        }
      }
      throw;
    }
  }
  output::Result claimed = files.claim();
  for (const std::string& line : files.recovered()) console::reportProblem(con, line);
  if (!claimed.ok()) endWithOutcome(con, claimed);
  if (output::Result noted = files.noteVersion(); !noted.ok()) endWithOutcome(con, noted);

  if (!found) findChanges();
  EditChanges& changes = *found;
  if (changes.changed() == 0) {
    // One file of many that holds nothing to change is passed over, not refused.
    tally->unchanged = true;
    tally->skipped = changes.skipped();
    reportUnchanged(con, changes, lead);
    tally->reported = true;
    return common::STATUS_DONE;
  }
  if (tally != nullptr) {
    tally->changed = changes.changed();
    tally->skipped = changes.skipped();
  }
  if (request.dryRun) {
    reportResults(con, changes, lead);
    if (tally != nullptr) tally->reported = true;
    return partStatus(request);
  }
  changes.releaseInput();
  output::Result committed = [&] {
    MergedPatches patches(changes);
    return files.commit(patches, changes.changed());
  }();
  if (!files.madeFolder().empty() && tally == nullptr) {
    console::reportProblem(con, madeFolderMessage(files.madeFolder()));
  }
  if (!committed.ok()) endWithOutcome(con, committed);
  for (const std::string& line : committed.notKept) console::reportProblem(con, line);
  // From here the output is in place, whatever fails.
  if (late != nullptr) {
    late->inPlace = whatIsInPlace(request);
    late->pipeWritesFail.emplace();
  }
  if (tally != nullptr) {
    int flushError = 0;
    tally->flushFd = files.handFlushLater(flushError);
    if (flushError != 0) {
      console::reportProblem(con, notOnDiskMessage(request.outputPath, flushError));
      throw ProgramEnd{common::EndReason::systemError};
    }
  }
  if (int error = files.output().close()) {
    console::reportFailure(con, common::namedFailure(request.outputPath, "Write error:").c_str(),
                           scenery::describe({false, error}));
    endInPlace(con, request, late);
  }
  try {
    reportResults(con, changes, lead);
    if (tally != nullptr) tally->reported = true;
  } catch (const ProgramEnd& end) {
    // A report read again from the input that fails to be read or written
    // leaves the edit as it is.
    if (end.reason == common::EndReason::systemError) endInPlace(con, request, late);
    throw;
  }
  return partStatus(request);
}

}  // namespace

std::string madeFolderMessage(const std::string& folder) { return "made the folder " + folder; }

std::string notOnDiskMessage(const std::string& output, int error) {
  return "Write error: " + output + " is in place, but the disk did not take it: " + platform::describeError(error);
}

// A failed write of the report, however late, comes after the edit is in
// place: it tells so, after the failure itself.
int runBatchEdit(console::Console& con, const EditRequest& request) {
  LateTelling late;
  int status = common::runForm(
      con, [&] { return batchEdit(con, request, nullptr, &late, ""); }, [] {});
  if (con.outError != 0) {
    for (const std::string& line : late.inPlace) console::reportProblem(con, line);
  }
  return status;
}

// Each file's report goes to a stream of its own, which the run of many tells.
int runEditOfMany(console::Console& con, const EditRequest& request, EditTally& tally, std::string_view lead) {
  return common::runForm(
      con, [&] { return batchEdit(con, request, &tally, nullptr, lead); }, [] {});
}

}  // namespace edits

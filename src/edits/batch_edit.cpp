#include "edits/batch_edit.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "common/form_status.h"
#include "common/objects.h"
#include "common/run.h"
#include "common/walk.h"
#include "edits/edit_changes.h"
#include "output/naming.h"
#include "output/transaction.h"
#include "platform/files.h"
#include "platform/signals.h"

namespace commandline {
namespace {

using common::ProgramEnd;

using common::endWithSystemError;

// A stream for the walk over a second descriptor of fd, which stays open.
common::File openStream(console::Console& con, int fd, const std::string& path) {
  int second = platform::duplicateDescriptor(fd);
  if (second < 0) endWithSystemError(con, path, errno);
  common::File stream(fdopen(second, "rb"));
  if (!stream) {
    int error = errno;
    platform::closeFile(second);
    endWithSystemError(con, path, error);
  }
  return stream;
}

// Lists longer than these are not kept but found again when they are told,
// so that an edit of any size costs a few MiB at most.
constexpr size_t KEPT_CHANGES = 64 * 1024;
constexpr size_t KEPT_SKIPS = 16 * 1024;
// Walks of several sections at once read through windows this small.
constexpr size_t MERGE_WINDOW = 64 * 1024;

template <typename Item>
void keep(std::vector<Item>& list, const Item& item, bool& kept, size_t limit) {
  if (!kept) return;
  if (list.size() == limit) {
    kept = false;
    std::vector<Item>().swap(list);
    return;
  }
  // Pages reserved are not used before they are written.
  if (list.empty() && limit != SIZE_MAX) list.reserve(limit);
  list.push_back(item);
}

bool selectsType(const EditRequest& request, int type) {
  return !request.selection.ranges[static_cast<size_t>(type)].empty();
}

// Calls tell with each skip (skips) or each change of the edit: from its list,
// or where that was not kept, from a walk of the file open as stream.
template <typename Tell>
void forEachFound(console::Console& con, std::FILE* stream, const EditRequest& request,
                  const scenery::ObjectTypeTable& table, const EditChanges& changes, bool skips, Tell tell) {
  if (skips ? changes.skipsKept : changes.changesKept) {
    Found found;
    found.skipped = skips;
    if (skips) {
      for (const Skip& skip : changes.skips) tell((found.skip = skip, found));
    } else {
      for (const Change& change : changes.changes) tell((found.change = change, found));
    }
    return;
  }
  for (int type : common::EDITABLE_TYPES) {
    if (!selectsType(request, type)) continue;
    SectionChanges section(con, stream, request, table, type, false);
    Found found;
    while (section.next(found)) {
      if (found.skipped == skips) tell(found);
    }
  }
}

void reportSkip(console::Console& con, const scenery::ObjectTypeTable& table, const Skip& skip) {
  std::string object = objectName(table, skip.type, skip.number) + " skipped";
  console::reportFailure(con, object.c_str(), skipReason(skip).c_str());
}

void reportSkips(console::Console& con, std::FILE* stream, const EditRequest& request,
                 const scenery::ObjectTypeTable& table, const EditChanges& changes) {
  forEachFound(con, stream, request, table, changes, true, [&](const Found& f) { reportSkip(con, table, f.skip); });
}

[[noreturn]] void refuseNothingToChange(console::Console& con, std::FILE* stream, const EditRequest& request,
                                        const scenery::ObjectTypeTable& table, const EditChanges& changes) {
  reportSkips(con, stream, request, table, changes);
  if (changes.skipped != 0) refuse(con, "nothing to change: every selected object is skipped");
  if (request.form == EditForm::plan) refuse(con, "nothing to change: every object in the plan has its values already");
  if (!request.selection.kindNames.empty()) {
    refuse(con, "nothing to change: no selected building is of kind " + common::kindNamesText(request.selection));
  }
  refuse(con, "nothing to change: the selection holds no object");
}

// The changes of each type for the copy or the check of their bytes: from the
// list, or where that was not kept, from walks of the file open as stream.
std::vector<TypeChanges> changeSources(console::Console& con, std::FILE* stream, const EditRequest& request,
                                       const scenery::ObjectTypeTable& table, const EditChanges& changes) {
  std::vector<TypeChanges> sources;
  if (changes.changesKept) {
    const Change* first = changes.changes.data();
    const Change* end = first + changes.changes.size();
    while (first != end) {
      const Change* last = std::find_if(first, end, [&](const Change& c) { return c.type != first->type; });
      sources.emplace_back(first->type, first, last);
      first = last;
    }
    return sources;
  }
  for (int type : common::EDITABLE_TYPES) {
    if (!selectsType(request, type)) continue;
    sources.emplace_back(type,
                         std::make_unique<SectionChanges>(con, stream, request, table, type, false, MERGE_WINDOW));
  }
  return sources;
}

// An enlargement that gives a smaller ScaleCode than the object had, or a
// reduction a larger one, is allowed but surprising, so it is told.
void warnAgainstDirection(console::Console& con, std::FILE* stream, const EditRequest& request,
                          const scenery::ObjectTypeTable& table, const EditChanges& changes) {
  if (request.form == EditForm::plan) return;
  bool enlarge = request.form == EditForm::enlarge;
  console::Console errors = console::errorConsole(con);
  forEachFound(con, stream, request, table, changes, false, [&](const Found& found) {
    const Change& change = found.change;
    bool against = enlarge ? change.newScaleCode < change.oldScaleCode : change.newScaleCode > change.oldScaleCode;
    if (!against) return;
    std::string text = objectName(table, change.type, change.number) + ": ScaleCode " +
                       std::to_string(change.oldScaleCode) + " -> " + std::to_string(change.newScaleCode) +
                       (enlarge ? " makes it smaller" : " makes it larger") +
                       ": the factor sets the size relative to normal, not to the current size";
    console::reportProblem(errors, text);
  });
}

// Tells what the edit changed, read from its lists or from the input's version
// that it was worked out on, open as stream.
void reportResults(console::Console& con, std::FILE* stream, const EditRequest& request,
                   const scenery::ObjectTypeTable& table, const EditChanges& changes) {
  warnAgainstDirection(con, stream, request, table, changes);
  if (request.report == ReportFormat::json) {
    reportSkips(con, stream, request, table, changes);
    ReportFiles files{request.inputPath, request.outputPath, request.dryRun};
    JsonReport report(con, files, table);
    forEachFound(con, stream, request, table, changes, false, [&](const Found& f) { report.change(f.change); });
    forEachFound(con, stream, request, table, changes, true, [&](const Found& f) { report.skip(f.skip); });
    report.finish(changes.changed, changes.skipped);
    return;
  }
  if (!request.quiet) {
    forEachFound(con, stream, request, table, changes, false, [&](const Found& found) {
      const Change& change = found.change;
      console::printFormat(
          con, "%s  ScaleCode %u -> %u  range %u -> %u\n", objectName(table, change.type, change.number).c_str(),
          static_cast<unsigned>(change.oldScaleCode), static_cast<unsigned>(change.newScaleCode),
          static_cast<unsigned>(change.oldRange), static_cast<unsigned>(change.newRange.value_or(change.oldRange)));
    });
  }
  reportSkips(con, stream, request, table, changes);
  size_t changed = changes.changed;
  const char* objects = changed == 1 ? "object" : "objects";
  if (request.dryRun) {
    console::printFormat(con, "%s not written (dry run): %zu %s would be changed, %zu skipped\n",
                         request.outputPath.c_str(), changed, objects, changes.skipped);
  } else {
    console::printFormat(con, "%s written: %zu %s changed, %zu skipped\n", request.outputPath.c_str(), changed, objects,
                         changes.skipped);
  }
}

// Tells how the files' transaction ended, when not done: a refusal, or a
// failure with whatever of the run is in place.
[[noreturn]] void endWithOutcome(console::Console& con, const output::Result& result) {
  std::string text = output::describe(result);
  if (output::isRefusal(result)) refuse(con, text);
  switch (result.outcome) {
    case output::Outcome::inputChanged:
      console::reportFailure(con, "Read error:", text.c_str());
      break;
    case output::Outcome::readFailed:
    case output::Outcome::writeFailed:
    case output::Outcome::publishFailed:
      console::reportFailure(con, common::namedFailure(result.path, text.c_str()).c_str(),
                             scenery::describe({false, result.error}));
      break;
    case output::Outcome::createFailed:
    case output::Outcome::claimFailed:
      console::reportSystemError(con, text.c_str(), result.error);
      break;
    default:
      console::reportProblem(con, text);
  }
  for (const std::string& line : output::whatIsInPlace(result)) console::reportProblem(con, line);
  throw ProgramEnd{common::EndReason::systemError};
}

// The walk of every selected section, over the file open as stream, which
// refuses what is wrong. With keepAll, the lists are kept whatever their size.
// overlapping: the records changed in two sections overlap, and so may the
// bytes their changes write.
EditChanges findChanges(console::Console& con, std::FILE* stream, const EditRequest& request,
                        scenery::ObjectTypeTable& table, bool keepAll, bool& overlapping) {
  scenery::IoStatus read = scenery::readSectionDirectory(stream, table);
  if (!read.ok) common::endWithIoError(con, request.inputPath, "Read error:", read);
  EditChanges changes;
  struct Extent {
    int64_t first;
    int64_t end;
  };
  std::vector<Extent> extents;
  for (int type : common::EDITABLE_TYPES) {
    if (!selectsType(request, type)) continue;
    SectionChanges section(con, stream, request, table, type, true);
    Found found;
    Extent extent{-1, -1};
    while (section.next(found)) {
      if (found.skipped) {
        ++changes.skipped;
        keep(changes.skips, found.skip, changes.skipsKept, keepAll ? SIZE_MAX : KEPT_SKIPS);
        continue;
      }
      ++changes.changed;
      keep(changes.changes, found.change, changes.changesKept, keepAll ? SIZE_MAX : KEPT_CHANGES);
      int64_t position = static_cast<int64_t>(found.change.position);
      if (extent.first < 0) extent.first = position;
      extent.end = position + found.length;
    }
    if (extent.first >= 0) extents.push_back(extent);
  }
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.first < b.first; });
  overlapping = false;
  int64_t reached = -1;
  for (const Extent& extent : extents) {
    overlapping = overlapping || extent.first < reached;
    reached = std::max(reached, extent.end);
  }
  return changes;
}

// What a single edit tells after it is in place, should standard output fail:
// where its files are, unless a failure told it already. A reader that goes
// away from then on fails a write instead of ending the run untold; before,
// the signal ends it as any other, removing what was being made.
struct LateTelling {
  std::vector<std::string> inPlace;
  std::optional<platform::PipeWritesFail> pipeWritesFail;
};

// Where a done edit's files are, as a failure after it tells them: the kept
// original, published first, then the output.
std::vector<std::string> whatIsInPlace(const EditRequest& request) {
  output::Result done;
  if (!request.backupPath.empty()) done.inPlace.push_back(request.backupPath);
  done.inPlace.push_back(request.outputPath);
  return output::whatIsInPlace(done);
}

[[noreturn]] void endInPlace(console::Console& con, const EditRequest& request, LateTelling* late) {
  if (late != nullptr) late->inPlace.clear();
  for (const std::string& line : whatIsInPlace(request)) console::reportProblem(con, line);
  throw ProgramEnd{common::EndReason::systemError};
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
int batchEdit(console::Console& con, const EditRequest& request, EditTally* tally, LateTelling* late) {
  output::Transaction files(editFiles(request));
  platform::Opened opened = files.openInput();
  if (!opened.ok()) {
    common::reportOpenFailure(con, request.inputPath.c_str(), opened);
    return common::STATUS_SYSTEM_ERROR;
  }
  output::Result claimed = files.claim();
  for (const std::string& line : files.recovered()) console::reportProblem(con, line);
  if (!claimed.ok()) endWithOutcome(con, claimed);
  if (output::Result noted = files.noteVersion(); !noted.ok()) endWithOutcome(con, noted);

  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  common::File stream(openStream(con, files.inputFd(), request.inputPath));
  // The lists too long to keep are found again in the version of the input
  // that the edit was worked out on, read through this stream after the edit
  // is in place; where a file held open cannot be replaced, they are kept.
  bool keepAll = request.inPlace && !platform::replacedFileStaysReadable();
  bool overlapping = false;
  EditChanges changes = findChanges(con, stream.get(), request, table, keepAll, overlapping);
  if (overlapping) {
    MergedPatches written(table, changeSources(con, stream.get(), request, table, changes));
    if (std::string clash = written.clash(request.plan); !clash.empty()) refuse(con, clash);
  }
  if (changes.changed == 0) {
    if (tally == nullptr) refuseNothingToChange(con, stream.get(), request, table, changes);
    // One file of many that holds nothing to change is passed over, not refused.
    tally->unchanged = true;
    tally->skipped = changes.skipped;
    reportSkips(con, stream.get(), request, table, changes);
    if (request.report == ReportFormat::text) {
      console::printFormat(con, "unchanged: nothing to change, %zu skipped\n", changes.skipped);
    }
    tally->reported = true;
    return common::STATUS_DONE;
  }
  if (tally != nullptr) {
    tally->changed = changes.changed;
    tally->skipped = changes.skipped;
  }
  if (request.dryRun) {
    reportResults(con, stream.get(), request, table, changes);
    if (tally != nullptr) tally->reported = true;
    return common::STATUS_DONE;
  }
  if (keepAll) stream.reset();
  output::Result committed = [&] {
    MergedPatches patches(table, changeSources(con, stream.get(), request, table, changes));
    return files.commit(patches, changes.changed);
  }();
  if (!files.madeFolder().empty() && tally == nullptr)
    console::reportProblem(con, madeFolderMessage(files.madeFolder()));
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
    reportResults(con, stream.get(), request, table, changes);
    if (tally != nullptr) tally->reported = true;
  } catch (const ProgramEnd& end) {
    // A report read again from the input that fails to be read or written
    // leaves the edit as it is.
    if (end.reason == common::EndReason::systemError) endInPlace(con, request, late);
    throw;
  }
  return common::STATUS_DONE;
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
  int status = runForm(
      con, [&] { return batchEdit(con, request, nullptr, &late); }, [] {});
  if (con.outError != 0) {
    for (const std::string& line : late.inPlace) console::reportProblem(con, line);
  }
  return status;
}

// Each file's report goes to a stream of its own, which the run of many tells.
int runEditOfMany(console::Console& con, const EditRequest& request, EditTally& tally) {
  return runForm(
      con, [&] { return batchEdit(con, request, &tally, nullptr); }, [] {});
}

}  // namespace commandline

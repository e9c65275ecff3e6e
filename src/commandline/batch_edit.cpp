#include "commandline/batch_edit.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "commandline/form_status.h"
#include "common/objects.h"
#include "common/run.h"
#include "common/walk.h"
#include "output/naming.h"
#include "output/transaction.h"
#include "platform/files.h"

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

// Refuses a selection that names a number past the end of its section.
void refuseMissing(console::Console& con, const EditRequest& request, int type, const scenery::ObjectTypeEntry& entry,
                   const std::vector<NumberRange>& ranges, int64_t count) {
  // A plan's ranges are its runs of numbers: its entries name the one missing.
  std::string why = request.form == EditForm::plan
                        ? missingEntryRefusal(request.plan, type, count, entry.typeName, request.inputPath)
                        : missingObjectRefusal(ranges, count, entry.typeName, request.inputPath);
  if (!why.empty()) refuse(con, why);
}

// Refuses a plan entry whose object is not where the listing found it.
void refuseMoved(console::Console& con, const EditRequest& request, const scenery::ObjectTypeTable& table,
                 const PlanEntry& wanted, off_t position) {
  refuse(con, wanted.where() + ": " + objectName(table, wanted.type, wanted.number) + " is at offset " +
                  std::to_string(static_cast<int64_t>(position)) + " in " + request.inputPath + ", not " +
                  std::to_string(wanted.offset) + ": the file has changed since it was listed");
}

// Works out one object's change: the request's edit, or what its plan entry
// gives it, which may be what it has already.
void examineObject(console::Console& con, common::SectionWalk& walk, const scenery::ObjectTypeEntry& entry, int type,
                   const EditRequest& request, const PlanEntry* wanted, EditChanges& changes) {
  scenery::ConstRecordBytes record = walk.readRecord();
  if (!keepsRecord(request.selection, record, entry)) return;
  scenery::EditRefusal why = scenery::editRefusal(record, entry);
  // A plan entry that leaves an object as it is changes nothing, so a library
  // object fed back from a listing is not worth a word.
  if (why == scenery::EditRefusal::libraryObject && wanted != nullptr &&
      wanted->scaleCode.value_or(*scenery::scaleCode(record, entry)) == *scenery::scaleCode(record, entry) &&
      wanted->range.value_or(*scenery::range(record)) == *scenery::range(record)) {
    return;
  }
  if (why != scenery::EditRefusal::none) {
    changes.skips.push_back({walk.position(), walk.number(), type, why, record.size()});
    return;
  }
  Change change{
      walk.position(),         walk.number(),          static_cast<uint8_t>(type), *scenery::scaleCode(record, entry),
      *scenery::range(record), request.edit.scaleCode, request.edit.range};
  if (wanted != nullptr) {
    change.newScaleCode = wanted->scaleCode.value_or(change.oldScaleCode);
    change.newRange = wanted->range;
    // A value no edit may set is taken only as what the object holds already.
    if (!wanted->scaleCodeProblem().empty() && change.newScaleCode != change.oldScaleCode) {
      refuse(con, wanted->where() + ": " + wanted->scaleCodeProblem());
    }
    if (!wanted->rangeProblem().empty() && change.newRange != change.oldRange) {
      refuse(con, wanted->where() + ": " + wanted->rangeProblem());
    }
    if (change.newScaleCode == change.oldScaleCode && change.newRange.value_or(change.oldRange) == change.oldRange) {
      return;
    }
  }
  changes.changes.push_back(change);
}

// Tells that the record after the selected ones runs past the end of the file;
// the edit does not reach it, so it goes on.
void warnCutOff(console::Console& con, const scenery::ObjectTypeTable& table, int type,
                const common::SectionWalk& walk) {
  std::string text = objectName(table, type, walk.number()) + ": its record at offset " +
                     std::to_string(static_cast<int64_t>(walk.position())) +
                     " is cut off by the end of the file; it is left as it is";
  console::Console errors = console::errorConsole(con);
  console::reportProblem(errors, text);
}

// Finds every selected object of one type in a single walk of its section.
void findSectionChanges(console::Console& con, std::FILE* stream, const EditRequest& request,
                        const scenery::ObjectTypeTable& table, int type, EditChanges& changes) {
  const std::vector<NumberRange>& ranges = request.selection.ranges[static_cast<size_t>(type)];
  if (ranges.empty()) return;
  const scenery::ObjectTypeEntry& entry = table[static_cast<size_t>(type)];
  NumberCursor cursor(ranges);
  // A plan's entries of this type, met in the order of their numbers.
  auto wanted = std::lower_bound(request.plan.begin(), request.plan.end(), type,
                                 [](const PlanEntry& e, int t) { return e.type < t; });
  common::SectionWalk walk(con, stream, entry.sectionOffset);
  while (walk.number() < cursor.last() && walk.next()) {
    // Every record up to the last one selected is stepped over or changed, so
    // each must be whole, as in the dialogue.
    if (!walk.canStep()) refuseDamaged(con, entry.typeName, walk);
    if (!walk.wholeInFile()) common::endWithIoError(con, "Read error:", {false, 0});
    if (cursor.selects(walk.number())) {
      const PlanEntry* target = nullptr;
      if (request.form == EditForm::plan) {
        target = &*wanted++;
        if (target->offset != static_cast<int64_t>(walk.position())) {
          refuseMoved(con, request, table, *target, walk.position());
        }
      }
      examineObject(con, walk, entry, type, request, target, changes);
    }
    walk.step();
  }
  refuseMissing(con, request, type, entry, ranges, walk.number());
  // The record after the last one selected is looked at too, as the dialogue
  // looks at it; the edit does not reach it, so a cut-off one is only told
  // (where the dialogue, which has already written its record back, ends).
  if (walk.number() == cursor.last() && walk.next() && walk.canStep() && !walk.wholeInFile()) {
    warnCutOff(con, table, type, walk);
  }
}

void reportSkips(console::Console& con, const scenery::ObjectTypeTable& table, const EditChanges& changes) {
  for (const Skip& skip : changes.skips) {
    std::string object = objectName(table, skip.type, skip.number) + " skipped";
    console::reportFailure(con, object.c_str(), skipReason(skip).c_str());
  }
}

[[noreturn]] void refuseNothingToChange(console::Console& con, const EditRequest& request,
                                        const scenery::ObjectTypeTable& table, const EditChanges& changes) {
  reportSkips(con, table, changes);
  if (!changes.skips.empty()) refuse(con, "nothing to change: every selected object is skipped");
  if (request.form == EditForm::plan) refuse(con, "nothing to change: every object in the plan has its values already");
  if (!request.selection.kindNames.empty()) {
    refuse(con, "nothing to change: no selected building is of kind " + kindNamesText(request.selection));
  }
  refuse(con, "nothing to change: the selection holds no object");
}

// The bytes that the changes write, in the order of their positions, for the
// copy to write over the input's in passing.
std::vector<scenery::BytePatch> patchesFor(const scenery::ObjectTypeTable& table, const EditChanges& changes) {
  std::vector<scenery::BytePatch> patches;
  for (const Change& change : changes.changes) {
    scenery::EditWrites writes = scenery::editWrites(table[change.type], {change.newScaleCode, change.newRange});
    for (size_t i = 0; i < writes.count; ++i) {
      const scenery::FieldWrite& field = writes.fields[i];
      scenery::BytePatch patch{static_cast<int64_t>(change.position) + static_cast<int64_t>(field.offset),
                               static_cast<uint8_t>(field.size),
                               {}};
      std::copy(field.bytes, field.bytes + field.size, patch.bytes);
      patches.push_back(patch);
    }
  }
  std::stable_sort(patches.begin(), patches.end(),
                   [](const scenery::BytePatch& a, const scenery::BytePatch& b) { return a.at < b.at; });
  return patches;
}

// An enlargement that gives a smaller ScaleCode than the object had, or a
// reduction a larger one, is allowed but surprising, so it is told.
void warnAgainstDirection(console::Console& con, const EditRequest& request, const scenery::ObjectTypeTable& table,
                          const EditChanges& changes) {
  if (request.form == EditForm::plan) return;
  bool enlarge = request.form == EditForm::enlarge;
  console::Console errors = console::errorConsole(con);
  for (const Change& change : changes.changes) {
    bool against = enlarge ? change.newScaleCode < change.oldScaleCode : change.newScaleCode > change.oldScaleCode;
    if (!against) continue;
    std::string text = objectName(table, change.type, change.number) + ": ScaleCode " +
                       std::to_string(change.oldScaleCode) + " -> " + std::to_string(change.newScaleCode) +
                       (enlarge ? " makes it smaller" : " makes it larger") +
                       ": the factor sets the size relative to normal, not to the current size";
    console::reportProblem(errors, text);
  }
}

void reportResults(console::Console& con, const EditRequest& request, const scenery::ObjectTypeTable& table,
                   const EditChanges& changes) {
  warnAgainstDirection(con, request, table, changes);
  if (request.report == ReportFormat::json) {
    reportSkips(con, table, changes);
    printJsonReport(con, {request.inputPath, request.outputPath, request.dryRun}, table, changes);
    return;
  }
  for (const Change& change : changes.changes) {
    if (request.quiet) break;
    console::printFormat(
        con, "%s  ScaleCode %u -> %u  range %u -> %u\n", objectName(table, change.type, change.number).c_str(),
        static_cast<unsigned>(change.oldScaleCode), static_cast<unsigned>(change.newScaleCode),
        static_cast<unsigned>(change.oldRange), static_cast<unsigned>(change.newRange.value_or(change.oldRange)));
  }
  reportSkips(con, table, changes);
  size_t changed = changes.changes.size();
  const char* objects = changed == 1 ? "object" : "objects";
  if (request.dryRun) {
    console::printFormat(con, "%s not written (dry run): %zu %s would be changed, %zu skipped\n",
                         request.outputPath.c_str(), changed, objects, changes.skips.size());
  } else {
    console::printFormat(con, "%s written: %zu %s changed, %zu skipped\n", request.outputPath.c_str(), changed, objects,
                         changes.skips.size());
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
      console::reportFailure(con, text.c_str(), scenery::describe({false, result.error}));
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

// The walk of every selected section, over the file open as stream.
EditChanges findChanges(console::Console& con, std::FILE* stream, const EditRequest& request,
                        scenery::ObjectTypeTable& table) {
  scenery::IoStatus read = scenery::readSectionDirectory(stream, table);
  if (!read.ok) common::endWithIoError(con, "Read error:", read);
  EditChanges changes;
  for (int type : common::EDITABLE_TYPES) findSectionChanges(con, stream, request, table, type, changes);
  if (std::string clash = clashingWrites(changes.changes, table, request.plan); !clash.empty()) refuse(con, clash);
  return changes;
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
  return files;
}

// The selection is checked against a read of the input before anything is
// made, so that a refusal writes nothing and costs a walk; the copy is then of
// that very version.
int batchEdit(console::Console& con, const EditRequest& request, EditTally* tally) {
  output::Transaction files(editFiles(request));
  platform::Opened opened = files.openInput();
  if (!opened.ok()) {
    common::reportOpenFailure(con, request.inputPath.c_str(), opened);
    return common::STATUS_SYSTEM_ERROR;
  }
  if (output::Result claimed = files.claim(); !claimed.ok()) endWithOutcome(con, claimed);
  if (output::Result noted = files.noteVersion(); !noted.ok()) endWithOutcome(con, noted);

  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  common::File stream(openStream(con, files.inputFd(), request.inputPath));
  EditChanges changes = findChanges(con, stream.get(), request, table);
  stream.reset();
  if (changes.changes.empty()) {
    if (tally == nullptr) refuseNothingToChange(con, request, table, changes);
    // One file of many that holds nothing to change is passed over, not refused.
    tally->unchanged = true;
    tally->skipped = changes.skips.size();
    reportSkips(con, table, changes);
    if (request.report == ReportFormat::text) {
      console::printFormat(con, "unchanged: nothing to change, %zu skipped\n", changes.skips.size());
    }
    return common::STATUS_DONE;
  }
  if (tally != nullptr) {
    tally->changed = changes.changes.size();
    tally->skipped = changes.skips.size();
  }
  if (request.dryRun) {
    reportResults(con, request, table, changes);
    return common::STATUS_DONE;
  }
  std::vector<scenery::BytePatch> patches = patchesFor(table, changes);
  scenery::ListedPatches listed(patches);
  output::Result committed = files.commit(listed, changes.changes.size());
  if (!files.madeFolder().empty()) console::reportProblem(con, "made the folder " + files.madeFolder());
  if (!committed.ok()) endWithOutcome(con, committed);
  // From here the output is in place, whatever fails.
  if (int error = files.output().close()) {
    console::reportFailure(con, "Write error:", scenery::describe({false, error}));
    console::reportProblem(con, request.outputPath + " is in place, whole");
    throw ProgramEnd{common::EndReason::systemError};
  }
  reportResults(con, request, table, changes);
  return common::STATUS_DONE;
}

}  // namespace

int runBatchEdit(console::Console& con, const EditRequest& request) {
  return runForm(
      con, [&] { return batchEdit(con, request, nullptr); }, [] {});
}

int runEditOfMany(console::Console& con, const EditRequest& request, EditTally& tally) {
  return runForm(
      con, [&] { return batchEdit(con, request, &tally); }, [] {});
}

}  // namespace commandline

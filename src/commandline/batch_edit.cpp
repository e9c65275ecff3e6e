#include "commandline/batch_edit.h"
#include "commandline/form_status.h"

#include <algorithm>
#include <optional>
#include <cerrno>
#include <utility>
#include <vector>

#include "output/naming.h"
#include "common/objects.h"
#include "common/run.h"
#include "common/walk.h"
#include "output/output.h"
#include "platform/files.h"

namespace commandline {
namespace {

using common::ProgramEnd;

using common::endWithSystemError;

[[noreturn]] void endWithWriteError(console::Console& con, int error) {
  common::endWithIoError(con, "Write error:", {false, error});
}

std::string existsRefusal(const std::string& path) { return path + " exists; add --force to replace it"; }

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
void refuseMissing(console::Console& con, const EditRequest& request, const scenery::ObjectTypeEntry& entry,
                   const std::vector<NumberRange>& ranges, int64_t count) {
  std::string why = missingObjectRefusal(ranges, count, entry.typeName, request.inputPath);
  if (!why.empty()) refuse(con, why);
}

// Refuses a plan entry whose object is not where the listing found it.
void refuseMoved(console::Console& con, const EditRequest& request, const scenery::ObjectTypeTable& table,
                 const PlanEntry& wanted, off_t position) {
  refuse(con, wanted.where + ": " + objectName(table, wanted.type, wanted.number) + " is at offset " +
                  std::to_string(static_cast<int64_t>(position)) + " in " + request.inputPath + ", not " +
                  std::to_string(wanted.offset) + ": the file has changed since it was listed");
}

// Plans one object: the request's edit, or what its plan entry gives it, which
// may be what it has already.
void planObject(console::Console& con, common::SectionWalk& walk, const scenery::ObjectTypeEntry& entry, int type,
                const EditRequest& request, const PlanEntry* wanted, Plan& plan) {
  scenery::ConstRecordBytes record = walk.readRecord();
  if (!keepsKind(request.selection, record)) return;
  scenery::EditRefusal why = scenery::editRefusal(record, entry);
  // A plan entry that leaves an object as it is changes nothing, so a library
  // object fed back from a listing is not worth a word.
  if (why == scenery::EditRefusal::libraryObject && wanted != nullptr &&
      wanted->scaleCode.value_or(*scenery::scaleCode(record, entry)) == *scenery::scaleCode(record, entry) &&
      wanted->range.value_or(*scenery::range(record)) == *scenery::range(record)) {
    return;
  }
  if (why != scenery::EditRefusal::none) {
    plan.skips.push_back({walk.position(), walk.number(), type, why, record.size()});
    return;
  }
  Change change{walk.position(), walk.number(), static_cast<uint8_t>(type), *scenery::scaleCode(record, entry),
                *scenery::range(record), request.edit.scaleCode, request.edit.range};
  if (wanted != nullptr) {
    change.newScaleCode = wanted->scaleCode.value_or(change.oldScaleCode);
    change.newRange = wanted->range;
    // A value no edit may set is taken only as what the object holds already.
    if (!wanted->scaleCodeProblem.empty() && change.newScaleCode != change.oldScaleCode) {
      refuse(con, wanted->where + ": " + wanted->scaleCodeProblem);
    }
    if (!wanted->rangeProblem.empty() && change.newRange != change.oldRange) {
      refuse(con, wanted->where + ": " + wanted->rangeProblem);
    }
    if (change.newScaleCode == change.oldScaleCode && change.newRange.value_or(change.oldRange) == change.oldRange) {
      return;
    }
  }
  plan.changes.push_back(change);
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
void planSection(console::Console& con, std::FILE* stream, const EditRequest& request,
                 const scenery::ObjectTypeTable& table, int type, Plan& plan) {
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
      planObject(con, walk, entry, type, request, target, plan);
    }
    walk.step();
  }
  refuseMissing(con, request, entry, ranges, walk.number());
  // The record after the last one selected is looked at too, as the dialogue
  // looks at it; the edit does not reach it, so a cut-off one is only told
  // (where the dialogue, which has already written its record back, ends).
  if (walk.number() == cursor.last() && walk.next() && walk.canStep() && !walk.wholeInFile()) {
    warnCutOff(con, table, type, walk);
  }
}

void reportSkips(console::Console& con, const scenery::ObjectTypeTable& table, const Plan& plan) {
  for (const Skip& skip : plan.skips) {
    std::string object = objectName(table, skip.type, skip.number) + " skipped";
    console::reportFailure(con, object.c_str(), skipReason(skip).c_str());
  }
}

[[noreturn]] void refuseEmptyPlan(console::Console& con, const EditRequest& request,
                                  const scenery::ObjectTypeTable& table, const Plan& plan) {
  reportSkips(con, table, plan);
  if (!plan.skips.empty()) refuse(con, "nothing to change: every selected object is skipped");
  if (request.form == EditForm::plan) refuse(con, "nothing to change: every object in the plan has its values already");
  if (!request.selection.kindNames.empty()) {
    refuse(con, "nothing to change: no selected building is of kind " + kindNamesText(request.selection));
  }
  refuse(con, "nothing to change: the selection holds no object");
}

// Changes the planned objects in the copy. Changes that lie close together are
// made in one stretch of the copy, read, changed in memory and written back at
// once, so that a section whose every small record changes costs a few large
// writes rather than two tiny ones a record.
void writeChanges(console::Console& con, const scenery::ObjectTypeTable& table, const Plan& plan, int copyFd) {
  constexpr int64_t STRETCH_LIMIT = 256 * 1024;
  constexpr int64_t GAP_LIMIT = 4096;  // unchanged bytes worth rewriting to save a write
  struct Patch {
    int64_t at;
    size_t size;
    uint8_t bytes[2];
  };
  std::vector<Patch> patches;
  for (const Change& change : plan.changes) {
    scenery::EditWrites writes = scenery::editWrites(table[change.type], {change.newScaleCode, change.newRange});
    for (size_t i = 0; i < writes.count; ++i) {
      const scenery::FieldWrite& field = writes.fields[i];
      Patch patch{static_cast<int64_t>(change.position) + static_cast<int64_t>(field.offset), field.size, {}};
      std::copy(field.bytes, field.bytes + field.size, patch.bytes);
      patches.push_back(patch);
    }
  }
  std::sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) { return a.at < b.at; });

  std::vector<uint8_t> stretch;
  for (size_t first = 0; first < patches.size();) {
    int64_t start = patches[first].at;
    int64_t end = start + static_cast<int64_t>(patches[first].size);
    size_t next = first + 1;
    for (; next < patches.size(); ++next) {
      int64_t patchEnd = patches[next].at + static_cast<int64_t>(patches[next].size);
      if (patches[next].at - end > GAP_LIMIT || patchEnd - start > STRETCH_LIMIT) break;
      end = std::max(end, patchEnd);
    }
    stretch.resize(static_cast<size_t>(end - start));
    for (size_t got = 0; got < stretch.size();) {
      int error = 0;
      int64_t n = platform::readAt(copyFd, start + static_cast<int64_t>(got), stretch.data() + got,
                                   stretch.size() - got, error);
      if (n < 0) endWithWriteError(con, error);
      // The copy was seen to be whole; a copy that shrank since is not ours to finish.
      if (n == 0) endWithWriteError(con, EIO);
      got += static_cast<size_t>(n);
    }
    for (size_t i = first; i < next; ++i) {
      std::copy(patches[i].bytes, patches[i].bytes + patches[i].size,
                stretch.begin() + (patches[i].at - start));
    }
    if (int error = platform::writeAt(copyFd, start, stretch.data(), stretch.size())) endWithWriteError(con, error);
    first = next;
  }
}

// An enlargement that gives a smaller ScaleCode than the object had, or a
// reduction a larger one, is allowed but surprising, so it is told.
void warnAgainstDirection(console::Console& con, const EditRequest& request, const scenery::ObjectTypeTable& table,
                          const Plan& plan) {
  if (request.form == EditForm::plan) return;
  bool enlarge = request.form == EditForm::enlarge;
  console::Console errors = console::errorConsole(con);
  for (const Change& change : plan.changes) {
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
                   const Plan& plan) {
  warnAgainstDirection(con, request, table, plan);
  if (request.report == ReportFormat::json) {
    reportSkips(con, table, plan);
    printJsonReport(con, {request.inputPath, request.outputPath, request.dryRun}, table, plan);
    return;
  }
  for (const Change& change : plan.changes) {
    if (request.quiet) break;
    console::printFormat(con, "%s  ScaleCode %u -> %u  range %u -> %u\n",
                         objectName(table, change.type, change.number).c_str(),
                         static_cast<unsigned>(change.oldScaleCode), static_cast<unsigned>(change.newScaleCode),
                         static_cast<unsigned>(change.oldRange),
                         static_cast<unsigned>(change.newRange.value_or(change.oldRange)));
  }
  reportSkips(con, table, plan);
  size_t changed = plan.changes.size();
  const char* objects = changed == 1 ? "object" : "objects";
  if (request.dryRun) {
    console::printFormat(con, "%s not written (dry run): %zu %s would be changed, %zu skipped\n",
                         request.outputPath.c_str(), changed, objects, plan.skips.size());
  } else {
    console::printFormat(con, "%s written: %zu %s changed, %zu skipped\n", request.outputPath.c_str(), changed, objects,
                         plan.skips.size());
  }
}

[[noreturn]] void endWithChangedInput(console::Console& con, const EditRequest& request) {
  console::reportFailure(con, "Read error:", (request.inputPath + " changed while it was being read").c_str());
  throw ProgramEnd{common::STATUS_SYSTEM_ERROR};
}

// Claims the output name, or refuses it: the input itself, a link, anything
// but a regular file, a file that another session holds, or an existing file
// without --force.
// With inPlace the input is the file replaced, and needs no --force.
void claimOutput(console::Console& con, const EditRequest& request, output::Output& out, int inputFd,
                 bool inPlace) {
  const std::string& path = out.path();
  if (const char* reserved = platform::reservedNameReason(path.c_str())) refuse(con, path + " " + reserved);
  if (!inPlace && platform::sameFile(request.inputPath.c_str(), path.c_str())) {
    refuse(con, "the output file " + path + " would replace the input file");
  }
  switch (out.claim(inputFd, inPlace)) {
    case output::ClaimOutcome::claimed:
      if (out.replaces() && !request.force && !inPlace) refuse(con, existsRefusal(path));
      // In place, what is replaced must be the very file that is read.
      if (inPlace && !(out.replaces() && platform::sameOpenFile(out.held(), inputFd))) {
        endWithChangedInput(con, request);
      }
      return;
    case output::ClaimOutcome::busy:
      refuse(con, path + " is being edited in another session");
    case output::ClaimOutcome::isInput:
      refuse(con, "the output file " + path + " would replace the input file");
    case output::ClaimOutcome::unusable:
      refuse(con, out.unusableText());
    case output::ClaimOutcome::failed:
      break;
  }
  endWithSystemError(con, path, out.error());
}

// The walk of every selected section, over the file open as stream.
Plan planEdit(console::Console& con, std::FILE* stream, const EditRequest& request, scenery::ObjectTypeTable& table) {
  scenery::IoStatus read = scenery::readSectionDirectory(stream, table);
  if (!read.ok) common::endWithIoError(con, "Read error:", read);
  Plan plan;
  for (int type : common::EDITABLE_TYPES) planSection(con, stream, request, table, type, plan);
  if (plan.changes.empty()) refuseEmptyPlan(con, request, table, plan);
  return plan;
}


// Copies the input whole into the output's new file, and checks that the input
// did not change meanwhile, so that the copy is one version of it. Returns the
// state of that version.
platform::FileState copyInput(console::Console& con, const EditRequest& request, output::Output& out, int inputFd) {
  platform::FileState before{}, after{};
  if (int error = platform::fileState(inputFd, before)) common::endWithIoError(con, "Read error:", {false, error});
  if (int error = platform::seekToStart(inputFd)) common::endWithIoError(con, "Read error:", {false, error});
  scenery::CopyStatus copied = scenery::copyFile(inputFd, out.fd());
  if (!copied.ok) {
    common::endWithIoError(con, copied.readFailed ? "Read error:" : "Write error:", {false, copied.errorNumber});
  }
  if (int error = platform::fileState(inputFd, after)) common::endWithIoError(con, "Read error:", {false, error});
  int sizeError = 0;
  int64_t copiedSize = platform::fileSize(out.fd(), sizeError);
  if (copiedSize < 0) endWithWriteError(con, sizeError);
  if (!(before == after) || copiedSize != before.size) endWithChangedInput(con, request);
  return after;
}

// Moves the finished copy onto the output name, claiming the name again when
// a file appeared there meanwhile.
void publishCopy(console::Console& con, const EditRequest& request, output::Output& out, int inputFd,
                 bool inPlace) {
  const std::string& path = out.path();
  for (;;) {
    switch (out.publish(true)) {
      case output::Output::Published::done:
        return;
      case output::Output::Published::appeared:
        claimOutput(con, request, out, inputFd, inPlace);
        continue;
      case output::Output::Published::changed:
        refuse(con, path + " was replaced by another file during the run; it is left as it is");
      case output::Output::Published::failed:
        endWithWriteError(con, out.error());
    }
  }
}

int batchEdit(console::Console& con, const EditRequest& request) {
  const char* input = request.inputPath.c_str();
  platform::Opened opened = platform::openForReading(input);
  if (!opened.ok()) {
    common::reportOpenFailure(con, input, opened);
    return common::STATUS_SYSTEM_ERROR;
  }
  platform::Descriptor inputFile(opened.fd);
  output::Output out(request.outputPath);
  claimOutput(con, request, out, inputFile.get(), request.inPlace);
  // The original kept beside an input edited in place: a whole copy, made
  // and published as every output is, before the input is replaced.
  std::optional<output::Output> backup;
  if (!request.backupPath.empty()) {
    backup.emplace(request.backupPath);
    claimOutput(con, request, *backup, inputFile.get(), false);
  }

  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  if (request.dryRun) {
    // Nothing is opened for writing: the plan is made on the input itself.
    common::File stream(openStream(con, inputFile.get(), request.inputPath));
    Plan plan = planEdit(con, stream.get(), request, table);
    reportResults(con, request, table, plan);
    return common::STATUS_DONE;
  }
  if (int error = out.make()) {
    if (error == EBUSY) refuse(con, request.outputPath + " is being edited in another session");
    endWithSystemError(con, "Cannot create a file beside " + request.outputPath, error);
  }
  platform::FileState copied = copyInput(con, request, out, inputFile.get());
  // The plan is made on the copy, so that the changes land on the bytes it read.
  common::File copy(openStream(con, out.fd(), request.outputPath));
  Plan plan = planEdit(con, copy.get(), request, table);
  copy.reset();
  writeChanges(con, table, plan, out.fd());
  if (backup) {
    if (int error = backup->make()) {
      if (error == EBUSY) refuse(con, request.backupPath + " is being edited in another session");
      endWithSystemError(con, "Cannot create a file beside " + request.backupPath, error);
    }
    // The kept original has its own mode and owner, not a new file's.
    if (int error = platform::copyModeAndOwner(inputFile.get(), backup->fd())) endWithWriteError(con, error);
    copyInput(con, request, *backup, inputFile.get());
    publishCopy(con, request, *backup, inputFile.get(), false);
    if (int error = backup->close()) endWithWriteError(con, error);
  }
  // An input changed since it was copied would lose that change when replaced:
  // looked at once the edit is on the disk, just before the replacing.
  if (int error = out.flush()) endWithWriteError(con, error);
  platform::FileState now{};
  if (int error = platform::fileState(inputFile.get(), now)) common::endWithIoError(con, "Read error:", {false, error});
  if (request.inPlace && !(now == copied)) endWithChangedInput(con, request);
  // Some systems replace no file that is open; the held claim is let go by
  // the replacing itself.
  int readFrom = inputFile.get();
  if (request.inPlace) {
    platform::closeFile(inputFile.release());
    readFrom = -1;
  }
  publishCopy(con, request, out, readFrom, request.inPlace);
  // From here the output is in place, whatever fails.
  if (int error = out.close()) endWithWriteError(con, error);
  reportResults(con, request, table, plan);
  return common::STATUS_DONE;
}

}  // namespace

int runBatchEdit(console::Console& con, const EditRequest& request) {
  return runForm(con, [&] { return batchEdit(con, request); }, [] {});
}

}  // namespace commandline

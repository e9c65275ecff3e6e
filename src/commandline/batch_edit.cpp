#include "commandline/batch_edit.h"

#include <algorithm>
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

// One object to change: where its record starts and what its fields held.
// Nothing more is kept, however many objects a run changes.
struct Change {
  off_t position;
  int64_t number;
  uint8_t type;
  uint8_t oldScaleCode;
  uint16_t oldRange;
};

struct Skip {
  int64_t number;
  int type;
  scenery::EditRefusal why;
  size_t length;
};

struct Plan {
  std::vector<Change> changes;
  std::vector<Skip> skips;
};

[[noreturn]] void refuse(console::Console& con, const std::string& why) {
  console::reportFailure(con, "sc1resize", why.c_str());
  throw ProgramEnd{common::STATUS_REFUSED};
}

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

// The dialogue's own words for a section it cannot walk past, on the error stream.
[[noreturn]] void refuseDamaged(console::Console& con, const char* typeName, const common::SectionWalk& walk) {
  console::Console errors{con.in, con.err, con.err, false, false};
  common::reportDamagedRecord(errors, typeName, walk);
  throw ProgramEnd{common::STATUS_REFUSED};
}

// Refuses a selection that names a number past the end of its section.
void refuseMissing(console::Console& con, const EditRequest& request, const scenery::ObjectTypeEntry& entry,
                   const std::vector<NumberRange>& ranges, int64_t count) {
  std::string why = missingObjectRefusal(ranges, count, entry.typeName, request.inputPath);
  if (!why.empty()) refuse(con, why);
}

void planObject(common::SectionWalk& walk, const scenery::ObjectTypeEntry& entry, int type, const Selection& selection,
                Plan& plan) {
  scenery::ConstRecordBytes record = walk.readRecord();
  if (!keepsKind(selection, record)) return;
  scenery::EditRefusal why = scenery::editRefusal(record, entry);
  if (why != scenery::EditRefusal::none) {
    plan.skips.push_back({walk.number(), type, why, record.size()});
    return;
  }
  plan.changes.push_back({walk.position(), walk.number(), static_cast<uint8_t>(type),
                          *scenery::scaleCode(record, entry), *scenery::range(record)});
}

// Finds every selected object of one type in a single walk of its section.
void planSection(console::Console& con, std::FILE* stream, const EditRequest& request,
                 const scenery::ObjectTypeTable& table, int type, Plan& plan) {
  const std::vector<NumberRange>& ranges = request.selection.ranges[static_cast<size_t>(type)];
  if (ranges.empty()) return;
  const scenery::ObjectTypeEntry& entry = table[static_cast<size_t>(type)];
  NumberCursor cursor(ranges);
  common::SectionWalk walk(con, stream, entry.sectionOffset);
  while (walk.number() < cursor.last() && walk.next()) {
    // Every record up to the last one selected is stepped over or changed, so
    // each must be whole, as in the dialogue.
    if (!walk.canStep()) refuseDamaged(con, entry.typeName, walk);
    if (!walk.wholeInFile()) common::endWithIoError(con, "Read error:", {false, 0});
    if (cursor.selects(walk.number())) planObject(walk, entry, type, request.selection, plan);
    walk.step();
  }
  refuseMissing(con, request, entry, ranges, walk.number());
  // The dialogue meets the record after the one it wants too, and tells a
  // cut-off one; so does this.
  if (walk.number() == cursor.last() && walk.next() && !walk.wholeInFile()) {
    common::endWithIoError(con, "Read error:", {false, 0});
  }
}

void reportSkips(console::Console& con, const scenery::ObjectTypeTable& table, const Plan& plan) {
  for (const Skip& skip : plan.skips) {
    std::string object = std::to_string(skip.type) + ":" + std::to_string(skip.number) + " " +
                         table[static_cast<size_t>(skip.type)].typeName + " skipped";
    std::string why = skip.why == scenery::EditRefusal::libraryObject
                          ? std::string("a library object, which is never changed")
                          : "its record has only " + std::to_string(skip.length) + " bytes, too few for its fields";
    console::reportFailure(con, object.c_str(), why.c_str());
  }
}

[[noreturn]] void refuseEmptyPlan(console::Console& con, const EditRequest& request,
                                  const scenery::ObjectTypeTable& table, const Plan& plan) {
  reportSkips(con, table, plan);
  if (!plan.skips.empty()) refuse(con, "nothing to change: every selected object is skipped");
  if (!request.selection.kindNames.empty()) {
    refuse(con, "nothing to change: no selected building is of kind " + kindNamesText(request.selection));
  }
  refuse(con, "nothing to change: the selection holds no object");
}

// Changes the planned objects in the copy. Changes that lie close together are
// made in one stretch of the copy, read, changed in memory and written back at
// once, so that a section whose every small record changes costs a few large
// writes rather than two tiny ones a record.
void writeChanges(console::Console& con, const EditRequest& request, const scenery::ObjectTypeTable& table,
                  const Plan& plan, int copyFd) {
  constexpr int64_t STRETCH_LIMIT = 256 * 1024;
  constexpr int64_t GAP_LIMIT = 4096;  // unchanged bytes worth rewriting to save a write
  struct Patch {
    int64_t at;
    size_t size;
    uint8_t bytes[2];
  };
  std::vector<Patch> patches;
  for (const Change& change : plan.changes) {
    scenery::EditWrites writes = scenery::editWrites(table[change.type], request.edit);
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

void reportResults(console::Console& con, const EditRequest& request, const scenery::ObjectTypeTable& table,
                   const Plan& plan) {
  for (const Change& change : plan.changes) {
    console::printFormat(con, "%d:%lld %s  ScaleCode %u -> %u  range %u -> %u\n", change.type,
                         static_cast<long long>(change.number), table[change.type].typeName,
                         static_cast<unsigned>(change.oldScaleCode), static_cast<unsigned>(request.edit.scaleCode),
                         static_cast<unsigned>(change.oldRange),
                         static_cast<unsigned>(request.edit.range.value_or(change.oldRange)));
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

// Claims the output name, or refuses it: the input itself, a link, anything
// but a regular file, a file that another session holds, or an existing file
// without --force.
void claimOutput(console::Console& con, const EditRequest& request, output::Output& out, int inputFd) {
  const std::string& path = request.outputPath;
  if (const char* reserved = platform::reservedNameReason(path.c_str())) refuse(con, path + " " + reserved);
  if (platform::sameFile(request.inputPath.c_str(), path.c_str())) {
    refuse(con, "the output file " + path + " would replace the input file");
  }
  switch (out.claim(inputFd)) {
    case output::ClaimOutcome::claimed:
      if (out.replaces() && !request.force) refuse(con, existsRefusal(path));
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
// did not change meanwhile, so that the copy is one version of it.
void copyInput(console::Console& con, const EditRequest& request, output::Output& out, int inputFd) {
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
  if (!(before == after) || copiedSize != before.size) {
    console::reportFailure(con, "Read error:", (request.inputPath + " changed while it was being read").c_str());
    throw ProgramEnd{common::STATUS_SYSTEM_ERROR};
  }
}

// Moves the finished copy onto the output name, claiming the name again when
// a file appeared there meanwhile.
void publishCopy(console::Console& con, const EditRequest& request, output::Output& out, int inputFd) {
  const std::string& path = request.outputPath;
  for (;;) {
    switch (out.publish(true)) {
      case output::Output::Published::done:
        return;
      case output::Output::Published::appeared:
        claimOutput(con, request, out, inputFd);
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
  claimOutput(con, request, out, inputFile.get());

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
  copyInput(con, request, out, inputFile.get());
  // The plan is made on the copy, so that the changes land on the bytes it read.
  common::File copy(openStream(con, out.fd(), request.outputPath));
  Plan plan = planEdit(con, copy.get(), request, table);
  copy.reset();
  writeChanges(con, request, table, plan, out.fd());
  publishCopy(con, request, out, inputFile.get());
  // From here the output is in place, whatever fails.
  if (int error = out.close()) endWithWriteError(con, error);
  reportResults(con, request, table, plan);
  return common::STATUS_DONE;
}

}  // namespace

int runBatchEdit(console::Console& con, const EditRequest& request) {
  int status = common::STATUS_DONE;
  try {
    try {
      status = batchEdit(con, request);
    } catch (const std::bad_alloc&) {
      common::endWithNoMemory(con);
    }
  } catch (const ProgramEnd& end) {
    // Out of memory ends the dialogue normally, but here nothing was written.
    status = end.status == common::STATUS_NO_MEMORY ? common::STATUS_SYSTEM_ERROR : end.status;
  }
  return console::finishOutput(con, status);
}

}  // namespace commandline

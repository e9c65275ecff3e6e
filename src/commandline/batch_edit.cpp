#include "commandline/batch_edit.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "output/naming.h"
#include "common/objects.h"
#include "common/run.h"
#include "common/walk.h"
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

[[noreturn]] void endWithSystemError(console::Console& con, const std::string& text, int error) {
  console::reportSystemError(con, text.c_str(), error);
  throw ProgramEnd{common::STATUS_SYSTEM_ERROR};
}

[[noreturn]] void endWithWriteError(console::Console& con, int error) {
  common::endWithIoError(con, "Write error:", {false, error});
}

std::string existsRefusal(const std::string& path) { return path + " exists; add --force to replace it"; }

// The new copy while it is being made: removed on every way out, a break
// included, until it has been renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(console::Console& con, std::string path, int fd) : con_(con), path_(std::move(path)), fd_(fd) {
    platform::setPartialFile(path_.c_str());
  }
  ~TemporaryFile() {
    // Only a failure, already told, leaves the file open or in place.
    if (fd_ >= 0) platform::closeFile(fd_);
    if (!renamed_) {
      if (int error = platform::removeFile(path_.c_str())) {
        console::reportSystemError(con_, ("Cannot remove " + path_).c_str(), error);
      }
    }
    platform::setPartialFile(nullptr);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  const char* path() const { return path_.c_str(); }
  int close() { return platform::closeFile(std::exchange(fd_, -1)); }
  void renamed() {
    renamed_ = true;
    platform::setPartialFile(nullptr);
  }

 private:
  console::Console& con_;
  std::string path_;
  int fd_;
  bool renamed_ = false;
};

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

// Refuses an output name that may not be written: the input itself, a link,
// anything but a regular file, or an existing file without --force.
void checkOutputName(console::Console& con, const EditRequest& request) {
  const std::string& output = request.outputPath;
  if (platform::sameFile(request.inputPath.c_str(), output.c_str())) {
    refuse(con, "the output file " + output + " would replace the input file");
  }
  int error = 0;
  platform::FileKind kind = platform::kindOf(output.c_str(), error);
  if (kind == platform::FileKind::missing) return;
  if (kind == platform::FileKind::regular) {
    if (!request.force) refuse(con, existsRefusal(output));
    return;
  }
  if (kind == platform::FileKind::link) refuse(con, output::unusableOutputReason(output, platform::FileKind::link));
  if (error != 0) endWithSystemError(con, output, error);
  refuse(con, output::unusableOutputReason(output, kind));
}

// Locks an existing output that --force replaces, so that no session of the
// dialogue edits it meanwhile; -1 when there is none. The lock is held until
// the descriptor is closed.
int lockReplacedOutput(console::Console& con, const EditRequest& request) {
  if (!request.force) return -1;
  const std::string& output = request.outputPath;
  platform::Opened opened = platform::openForUpdate(output.c_str());
  if (!opened.ok()) {
    if (opened.error == ENOENT) return -1;  // gone since it was looked at
    if (opened.error == ELOOP) refuse(con, output::unusableOutputReason(output, platform::FileKind::link));
    if (opened.notRegular) refuse(con, output::unusableOutputReason(output, opened.kind));
    common::reportOpenFailure(con, output.c_str(), opened);
    throw ProgramEnd{common::STATUS_SYSTEM_ERROR};
  }
  platform::Descriptor held(opened.fd);
  int error = 0;
  platform::LockResult lock = platform::lockExclusive(held.get(), error);
  if (lock == platform::LockResult::busy) refuse(con, output + " is being edited in another session");
  if (lock == platform::LockResult::failed) endWithSystemError(con, output, error);
  return held.release();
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

// Writes the input whole to a new file beside the output, changes the planned
// objects in it, and renames it onto the output name once it is on disk.
void writeCopy(console::Console& con, const EditRequest& request, const scenery::ObjectTypeTable& table,
               const Plan& plan, int inputFd, int64_t inputSize, platform::Descriptor& locked) {
  int lockedFd = locked.get();
  const std::string& output = request.outputPath;
  std::string tempPath;
  platform::Opened created = platform::createBeside(output.c_str(), tempPath);
  if (!created.ok()) {
    if (created.notRegular) common::reportOpenFailure(con, output.c_str(), created);
    if (!created.notRegular)
      console::reportSystemError(con, ("Cannot create a file beside " + output).c_str(), created.error);
    throw ProgramEnd{common::STATUS_SYSTEM_ERROR};
  }
  TemporaryFile temp(con, tempPath, created.fd);
  if (int error = platform::setCreatedFileMode(temp.fd())) endWithWriteError(con, error);
  if (int error = platform::seekToStart(inputFd)) common::endWithIoError(con, "Read error:", {false, error});
  scenery::CopyStatus copied = scenery::copyFile(inputFd, temp.fd());
  if (!copied.ok)
    common::endWithIoError(con, copied.readFailed ? "Read error:" : "Write error:", {false, copied.errorNumber});
  int sizeError = 0;
  int64_t copiedSize = platform::fileSize(temp.fd(), sizeError);
  if (copiedSize < 0) endWithWriteError(con, sizeError);
  if (copiedSize != inputSize) {
    console::reportFailure(con, "Read error:", (request.inputPath + " changed while it was being read").c_str());
    throw ProgramEnd{common::STATUS_SYSTEM_ERROR};
  }

  writeChanges(con, request, table, plan, temp.fd());
  if (int error = platform::flushToDisk(temp.fd())) endWithWriteError(con, error);
  if (int error = temp.close()) endWithWriteError(con, error);

  // The locked file must still be the one the name leads to, or the rename
  // would replace a file that nobody agreed to replace.
  if (lockedFd >= 0 && !platform::namesOpenFile(output.c_str(), lockedFd)) {
    refuse(con, output + " was replaced by another file during the run; it is left as it is");
  }
  int renamed = request.force ? platform::replaceLockedFile(temp.path(), output.c_str(), locked.release())
                              : platform::renameNoReplace(temp.path(), output.c_str());
  if (renamed == EEXIST && !request.force) refuse(con, existsRefusal(output));
  if (renamed != 0) endWithWriteError(con, renamed);
  temp.renamed();
  if (int error = platform::flushFolderOf(output.c_str())) endWithWriteError(con, error);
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

int batchEdit(console::Console& con, const EditRequest& request) {
  const char* input = request.inputPath.c_str();
  platform::Opened opened = platform::openForReading(input);
  if (!opened.ok()) {
    common::reportOpenFailure(con, input, opened);
    return common::STATUS_SYSTEM_ERROR;
  }
  common::File stream(fdopen(opened.fd, "rb"));
  if (!stream) {
    int error = errno;
    platform::closeFile(opened.fd);
    endWithSystemError(con, input, error);
  }
  int inputFd = fileno(stream.get());
  checkOutputName(con, request);

  int sizeError = 0;
  int64_t inputSize = platform::fileSize(inputFd, sizeError);
  if (inputSize < 0) common::endWithIoError(con, "Read error:", {false, sizeError});
  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  scenery::IoStatus read = scenery::readSectionDirectory(stream.get(), table);
  if (!read.ok) common::endWithIoError(con, "Read error:", read);
  Plan plan;
  for (int type = 2; type <= scenery::TYPE_COUNT; ++type) {
    if (scenery::isEditableType(type)) planSection(con, stream.get(), request, table, type, plan);
  }
  if (plan.changes.empty()) refuseEmptyPlan(con, request, table, plan);

  platform::Descriptor lock(lockReplacedOutput(con, request));
  if (!request.dryRun) writeCopy(con, request, table, plan, inputFd, inputSize, lock);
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

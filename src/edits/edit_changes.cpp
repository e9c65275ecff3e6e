#include "edits/edit_changes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "common/form_status.h"
#include "common/objects.h"
#include "common/selection.h"
#include "common/walk.h"
#include "plans/entries.h"
#include "platform/files.h"

namespace edits {

using common::refuse;
using plans::PlanEntries;
using plans::PlanEntry;

std::string objectName(const scenery::ObjectTypeTable& table, int type, int64_t number) {
  return common::objectLabel(type, number, table[static_cast<size_t>(type)].typeName);
}

// The changes and skips of one section, in the order of the records' numbers
// (and so of their positions), found by one walk of it. The walk that checks
// the selection refuses what is wrong and tells a cut-off record after it; a
// later walk of the same version of the file meets the same and tells nothing.
class SectionChanges {
 public:
  SectionChanges(console::Console& con, std::FILE* stream, const EditRequest& request,
                 const scenery::ObjectTypeTable& table, int type, bool checking, size_t window);

  // The next change or skip; false after the last selected record.
  bool next(Found& found);

 private:
  bool examine(Found& found, const PlanEntry* wanted);
  void finish();

  console::Console& con_;
  const EditRequest& request_;
  const scenery::ObjectTypeTable& table_;
  int type_;
  common::NumberCursor cursor_;
  size_t wanted_;      // the index of the plan's next entry of this type
  PlanEntry planned_;  // the entry of the record examined
  common::SectionWalk walk_;
  bool checking_;
  bool stepPending_ = false;
  bool done_ = false;
};

namespace {

// What tells, beside an offset that is not its object's, that the file has
// changed since it was listed: the object of that number has another place or
// kind than the listing gave. Empty where they agree (the offset alone is
// mistyped) or the plan tells no place.
std::string changedSinceListed(const PlanEntries& plan, size_t index, scenery::ConstRecordBytes record,
                               const scenery::ObjectTypeEntry& entry, int type) {
  std::optional<int32_t> a = scenery::positionA(record, entry), b = scenery::positionB(record, entry);
  if (!a || !b) return "";
  std::optional<int8_t> kind = type == scenery::BUILDING_TYPE ? scenery::buildingKind(record) : std::nullopt;
  std::optional<plans::PlaceComparison> same = plan.comparePlace(index, {*a, *b, kind});
  if (!same || (same->samePositions && same->sameKind)) return "";
  const char* what = same->sameKind ? "its place is" : same->samePositions ? "its kind is" : "its place and kind are";
  return std::string("; ") + what + " not the row's either, so the file has changed since it was listed";
}

// Refuses a plan entry whose offset is not its object's, saying where the
// object starts, and whether the file changed since it was listed where the
// plan tells the object's place.
[[noreturn]] void refuseMoved(console::Console& con, const EditRequest& request, const scenery::ObjectTypeTable& table,
                              const PlanEntry& wanted, off_t position, const std::string& changed) {
  std::string object = std::to_string(wanted.type) + ":" + std::to_string(wanted.number);
  refuse(con, wanted.where() + ": offset " + std::to_string(wanted.offset) + " is not where " +
                  objectName(table, wanted.type, wanted.number) + " starts: " + object + " starts at " +
                  std::to_string(static_cast<int64_t>(position)) + " in " + request.inputPath + changed);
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

const std::vector<common::NumberRange>& rangesOf(const EditRequest& request, int type) {
  return request.selection.ranges[static_cast<size_t>(type)];
}

}  // namespace

SectionChanges::SectionChanges(console::Console& con, std::FILE* stream, const EditRequest& request,
                               const scenery::ObjectTypeTable& table, int type, bool checking, size_t window)
    : con_(con),
      request_(request),
      table_(table),
      type_(type),
      cursor_(rangesOf(request, type)),
      // A plan's entries of this type, met in the order of their numbers.
      wanted_(request.plan.lowerBound(type, 0)),
      walk_(con, stream, request.inputPath, table[static_cast<size_t>(type)].sectionOffset, window),
      checking_(checking),
      done_(rangesOf(request, type).empty()) {}

bool SectionChanges::next(Found& found) {
  if (done_) return false;
  for (;;) {
    if (stepPending_) walk_.step();
    stepPending_ = false;
    if (walk_.number() >= cursor_.last() || !walk_.next()) break;
    stepPending_ = true;
    // Every record up to the last one selected is stepped over or changed, so
    // each must be whole, as in the dialogue.
    if (!walk_.canStep()) common::refuseDamaged(con_, table_[static_cast<size_t>(type_)].typeName, walk_);
    if (!walk_.wholeInFile()) {
      common::endWithEarlyEnd(con_, request_.inputPath,
                              common::cutOffPlace(walk_, type_, table_[static_cast<size_t>(type_)].typeName));
    }
    if (!cursor_.selects(walk_.number())) continue;
    const PlanEntry* target = nullptr;
    if (request_.form == EditForm::plan) {
      // A plan's range runs from its type's first entry to its last: only the numbers it names are taken.
      if (request_.plan.numberAt(wanted_) != walk_.number()) continue;
      planned_ = request_.plan[wanted_++];
      target = &planned_;
      if (target->offset != static_cast<int64_t>(walk_.position())) {
        const scenery::ObjectTypeEntry& entry = table_[static_cast<size_t>(type_)];
        std::string changed = changedSinceListed(request_.plan, wanted_ - 1,
                                                 walk_.readHead(scenery::requiredRecordLength(entry)), entry, type_);
        refuseMoved(con_, request_, table_, *target, walk_.position(), changed);
      }
    }
    if (examine(found, target)) return true;
  }
  finish();
  return false;
}

// Works out one object's change: the request's edit, or what its plan entry
// gives it, which may be what it has already.
bool SectionChanges::examine(Found& found, const PlanEntry* wanted) {
  const scenery::ObjectTypeEntry& entry = table_[static_cast<size_t>(type_)];
  // Every field looked at lies within this length, so that a longer record is
  // judged by its first bytes alone.
  scenery::ConstRecordBytes record = walk_.readHead(scenery::requiredRecordLength(entry));
  if (!common::keepsRecord(request_.selection, record, entry)) return false;
  scenery::EditRefusal why = scenery::editRefusal(record, entry);
  found.length = walk_.length();
  // A plan entry that leaves an object as it is changes nothing, so a library
  // object fed back from a listing is not worth a word.
  if (why == scenery::EditRefusal::libraryObject && wanted != nullptr &&
      wanted->scaleCode.value_or(*scenery::scaleCode(record, entry)) == *scenery::scaleCode(record, entry) &&
      wanted->range.value_or(*scenery::range(record)) == *scenery::range(record)) {
    return false;
  }
  if (why != scenery::EditRefusal::none) {
    found.skipped = true;
    found.skip = {walk_.position(), walk_.number(), type_, why, walk_.length()};
    return true;
  }
  const scenery::SizeEdit& edit = request_.edit;
  Change change{walk_.position(),
                walk_.number(),
                static_cast<uint8_t>(type_),
                *scenery::scaleCode(record, entry),
                *scenery::range(record),
                edit.scaleCode,
                edit.range};
  if (wanted != nullptr) {
    change.newScaleCode = wanted->scaleCode.value_or(change.oldScaleCode);
    change.newRange = wanted->range;
    // A value no edit may set is taken only as what the object holds already.
    if (!wanted->scaleCodeProblem().empty() && change.newScaleCode != change.oldScaleCode) {
      refuse(con_, wanted->where() + ": " + wanted->scaleCodeProblem());
    }
    if (!wanted->rangeProblem().empty() && change.newRange != change.oldRange) {
      refuse(con_, wanted->where() + ": " + wanted->rangeProblem());
    }
    if (change.newScaleCode == change.oldScaleCode && change.newRange.value_or(change.oldRange) == change.oldRange) {
      return false;
    }
  }
  found.skipped = false;
  found.change = change;
  return true;
}

void SectionChanges::finish() {
  done_ = true;
  if (!checking_) return;
  const scenery::ObjectTypeEntry& entry = table_[static_cast<size_t>(type_)];
  int64_t count = walk_.number();
  // A plan's ranges are its runs of numbers: its entries name the one missing.
  std::string why =
      request_.form == EditForm::plan
          ? plans::missingEntryRefusal(request_.plan, type_, count, entry.typeName, request_.inputPath)
          : common::missingObjectRefusal(rangesOf(request_, type_), count, entry.typeName, request_.inputPath);
  if (!why.empty()) refuse(con_, why);
  // The records after the last one selected are looked at too, up to the end
  // of the section; the edit does not reach them, so a cut-off one is only
  // told (where the dialogue, which looks at the next record alone, after
  // writing its own back, ends). A damaged one ends the section unseen, as
  // the edit would step no further.
  if (walk_.number() != cursor_.last()) return;
  while (walk_.next() && walk_.canStep()) {
    if (!walk_.wholeInFile()) {
      warnCutOff(con_, table_, type_, walk_);
      return;
    }
    walk_.step();
  }
}

TypeFinds::TypeFinds(int type, bool skips, std::span<const Change> changes, std::span<const Skip> kept,
                     std::unique_ptr<SectionChanges> walk)
    : type_(type), skips_(skips), changes_(changes), kept_(kept), walk_(std::move(walk)) {}
TypeFinds::TypeFinds(TypeFinds&&) noexcept = default;
TypeFinds& TypeFinds::operator=(TypeFinds&&) noexcept = default;
TypeFinds::~TypeFinds() = default;

bool TypeFinds::next(Found& found) {
  if (walk_) {
    while (walk_->next(found)) {
      if (found.skipped == skips_) return true;
    }
    return false;
  }
  found.skipped = skips_;
  if (skips_) {
    if (kept_.empty()) return false;
    found.skip = kept_.front();
    kept_ = kept_.subspan(1);
    return true;
  }
  if (changes_.empty()) return false;
  found.change = changes_.front();
  changes_ = changes_.subspan(1);
  return true;
}

namespace {

// Lists longer than these are not kept but found again when they are read,
// so that an edit of any size costs a few MiB at most.
constexpr size_t KEPT_CHANGES = 64 * 1024;
constexpr size_t KEPT_SKIPS = 16 * 1024;

template <typename List>
void keep(List& list, const typename List::value_type& item, bool& kept, size_t limit) {
  if (!kept) return;
  if (list.size() == limit) {
    kept = false;
    List().swap(list);
    return;
  }
  // Pages reserved are not used before they are written.
  if (list.empty() && limit != SIZE_MAX) list.reserve(limit);
  list.push_back(item);
}

// The items of type in list, which the check's walk filled in the order of
// the types.
template <typename Item>
std::span<const Item> ofTypeIn(const HeldList<Item>& list, int type) {
  auto first = std::partition_point(list.begin(), list.end(), [&](const Item& i) { return i.type < type; });
  auto last = std::partition_point(first, list.end(), [&](const Item& i) { return i.type == type; });
  return {first, last};
}

}  // namespace

common::File openStream(console::Console& con, int fd, const std::string& path) {
  int second = platform::duplicateDescriptor(fd);
  if (second < 0) common::endWithSystemError(con, path, errno);
  common::File stream(fdopen(second, "rb"));
  if (!stream) {
    int error = errno;
    platform::closeFile(second);
    common::endWithSystemError(con, path, error);
  }
  return stream;
}

EditChanges::EditChanges(console::Console& con, int inputFd, const EditRequest& request)
    : con_(con),
      request_(request),
      stream_(openStream(con, inputFd, request.inputPath)),
      table_(scenery::buildObjectTypeTable()),
      keepAll_(request.inPlace && !platform::replacedFileStaysReadable()) {
  for (int type : common::EDITABLE_TYPES) {
    if (!rangesOf(request, type).empty()) types_.push_back(type);
  }
  find();
}

EditChanges::~EditChanges() = default;

// The walk of every selected section, which refuses what is wrong, counting
// and keeping what it finds, and noting whether the records changed in two
// sections overlap.
void EditChanges::find() {
  scenery::IoStatus read = scenery::readSectionDirectory(stream_.get(), table_);
  if (!read.ok && read.errorNumber == 0) {
    int error = 0;
    int64_t size = platform::fileSize(fileno(stream_.get()), error);
    if (size < 0) common::endWithIoError(con_, request_.inputPath, "Read error:", {false, error});
    common::endWithEarlyEnd(con_, request_.inputPath, common::directoryEndPlace(size));
  }
  if (!read.ok) common::endWithIoError(con_, request_.inputPath, "Read error:", read);
  struct Extent {
    int64_t first;
    int64_t end;
  };
  std::vector<Extent> extents;
  for (int type : types_) {
    SectionChanges section(con_, stream_.get(), request_, table_, type, true, scenery::WindowedReader::WINDOW_SIZE);
    Found found;
    Extent extent{-1, -1};
    while (section.next(found)) {
      if (found.skipped) {
        ++skipped_;
        keep(skips_, found.skip, skipsKept_, keepAll_ ? SIZE_MAX : KEPT_SKIPS);
        continue;
      }
      ++changed_;
      keep(changes_, found.change, changesKept_, keepAll_ ? SIZE_MAX : KEPT_CHANGES);
      int64_t position = static_cast<int64_t>(found.change.position);
      if (extent.first < 0) extent.first = position;
      extent.end = position + found.length;
    }
    if (extent.first >= 0) extents.push_back(extent);
  }
  std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.first < b.first; });
  int64_t reached = -1;
  for (const Extent& extent : extents) {
    overlapping_ = overlapping_ || extent.first < reached;
    reached = std::max(reached, extent.end);
  }
}

TypeFinds EditChanges::ofType(int type, bool skips, size_t window) const {
  if (skips ? skipsKept_ : changesKept_) {
    return TypeFinds(type, skips, ofTypeIn(changes_, type), ofTypeIn(skips_, type), nullptr);
  }
  return TypeFinds(type, skips, {}, {},
                   std::make_unique<SectionChanges>(con_, stream_.get(), request_, table_, type, false, window));
}

void EditChanges::releaseInput() {
  if (keepAll_) stream_.reset();
}

}  // namespace edits

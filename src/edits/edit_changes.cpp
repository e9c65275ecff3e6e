#include "edits/edit_changes.h"

#include <algorithm>
#include <utility>

#include "common/form_status.h"
#include "edits/batch_edit.h"

namespace commandline {
namespace {

// Refuses a plan entry whose object is not where the listing found it.
[[noreturn]] void refuseMoved(console::Console& con, const EditRequest& request, const scenery::ObjectTypeTable& table,
                              const plans::PlanEntry& wanted, off_t position) {
  refuse(con, wanted.where() + ": " + objectName(table, wanted.type, wanted.number) + " is at offset " +
                  std::to_string(static_cast<int64_t>(position)) + " in " + request.inputPath + ", not " +
                  std::to_string(wanted.offset) + ": the file has changed since it was listed");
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
      wanted_(std::lower_bound(request.plan.begin(), request.plan.end(), type,
                               [](const plans::PlanEntry& e, int t) { return e.type < t; })),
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
    if (!walk_.canStep()) refuseDamaged(con_, table_[static_cast<size_t>(type_)].typeName, walk_);
    if (!walk_.wholeInFile()) common::endWithIoError(con_, request_.inputPath, "Read error:", {false, 0});
    if (!cursor_.selects(walk_.number())) continue;
    const plans::PlanEntry* target = nullptr;
    if (request_.form == EditForm::plan) {
      target = &*wanted_++;
      if (target->offset != static_cast<int64_t>(walk_.position())) {
        refuseMoved(con_, request_, table_, *target, walk_.position());
      }
    }
    if (examine(found, target)) return true;
  }
  finish();
  return false;
}

// Works out one object's change: the request's edit, or what its plan entry
// gives it, which may be what it has already.
bool SectionChanges::examine(Found& found, const plans::PlanEntry* wanted) {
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
  // The record after the last one selected is looked at too, as the dialogue
  // looks at it; the edit does not reach it, so a cut-off one is only told
  // (where the dialogue, which has already written its record back, ends).
  if (walk_.number() == cursor_.last() && walk_.next() && walk_.canStep() && !walk_.wholeInFile()) {
    warnCutOff(con_, table_, type_, walk_);
  }
}

bool TypeChanges::next(Change& change) {
  if (walk_) {
    Found found;
    while (walk_->next(found)) {
      if (found.skipped) continue;
      change = found.change;
      return true;
    }
    return false;
  }
  if (kept_ == keptEnd_) return false;
  change = *kept_++;
  return true;
}

MergedPatches::MergedPatches(const scenery::ObjectTypeTable& table, std::vector<TypeChanges> types) : table_(table) {
  heads_.reserve(types.size());
  for (size_t i = 0; i < types.size(); ++i) {
    heads_.push_back({std::move(types[i]), i});
    Head& head = heads_.back();
    head.live = true;
    head.writes.count = 0;
    advance(head);
  }
}

// On to the head's next field, or the first of its next change.
void MergedPatches::advance(Head& head) {
  if (++head.field < head.writes.count) return;
  head.field = 0;
  do {
    if (!head.source.next(head.change)) {
      head.live = false;
      return;
    }
    head.writes = scenery::editWrites(table_[head.change.type], {head.change.newScaleCode, head.change.newRange});
    std::sort(head.writes.fields, head.writes.fields + head.writes.count,
              [](const scenery::FieldWrite& a, const scenery::FieldWrite& b) { return a.offset < b.offset; });
  } while (head.writes.count == 0);
}

bool MergedPatches::take(scenery::BytePatch& patch, Change& change, size_t& order) {
  auto at = [](const Head& head) {
    return static_cast<int64_t>(head.change.position) + static_cast<int64_t>(head.writes.fields[head.field].offset);
  };
  Head* first = nullptr;
  for (Head& head : heads_) {
    if (head.live && (first == nullptr || at(head) < at(*first))) first = &head;
  }
  if (first == nullptr) return false;
  const scenery::FieldWrite& field = first->writes.fields[first->field];
  patch = {at(*first), static_cast<uint8_t>(field.size), {}};
  std::copy(field.bytes, field.bytes + field.size, patch.bytes);
  change = first->change;
  order = first->order;
  advance(*first);
  return true;
}

bool MergedPatches::next(scenery::BytePatch& patch) {
  Change change;
  size_t order = 0;
  return take(patch, change, order);
}

std::string MergedPatches::clash(const std::vector<plans::PlanEntry>& plan) {
  // The bytes written at and after the latest patch's position: no later
  // patch reaches further back.
  struct ByteWrite {
    int64_t at;
    uint8_t value;
    size_t order;
    Change change;
  };
  std::vector<ByteWrite> recent;
  auto where = [&](const Change& change) -> std::string {
    auto entry = std::lower_bound(plan.begin(), plan.end(), change, [](const plans::PlanEntry& e, const Change& c) {
      return e.type != c.type ? e.type < c.type : e.number < c.number;
    });
    bool found = entry != plan.end() && entry->type == change.type && entry->number == change.number;
    return found ? entry->where() : "";
  };
  scenery::BytePatch patch{};
  Change change{};
  size_t order = 0;
  while (take(patch, change, order)) {
    std::erase_if(recent, [&](const ByteWrite& w) { return w.at < patch.at; });
    for (size_t b = 0; b < patch.size; ++b) {
      ByteWrite mine{patch.at + static_cast<int64_t>(b), patch.bytes[b], order, change};
      for (const ByteWrite& other : recent) {
        if (other.at != mine.at || other.value == mine.value) continue;
        // Told in the order of the types and numbers, the later one first.
        bool otherFirst =
            other.order != mine.order ? other.order < mine.order : other.change.number < mine.change.number;
        const ByteWrite& a = otherFirst ? other : mine;
        const ByteWrite& later = otherFirst ? mine : other;
        std::string aWhere = where(a.change), bWhere = where(later.change);
        return (bWhere.empty() ? "" : bWhere + ": ") + objectName(table_, later.change.type, later.change.number) +
               " would write " + std::to_string(later.value) + " at offset " + std::to_string(mine.at) + ", where " +
               objectName(table_, a.change.type, a.change.number) + (aWhere.empty() ? "" : " (" + aWhere + ")") +
               " writes " + std::to_string(a.value) + ": their records overlap";
      }
      recent.push_back(mine);
    }
  }
  return "";
}

}  // namespace commandline

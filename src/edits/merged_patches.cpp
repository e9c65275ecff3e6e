#include "edits/merged_patches.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace edits {
namespace {

// Walks of several sections at once read through windows this small.
constexpr size_t MERGE_WINDOW = 64 * 1024;

}  // namespace

MergedPatches::MergedPatches(const EditChanges& changes) : changes_(changes) {
  heads_.reserve(changes.types().size());
  for (int type : changes.types()) {
    heads_.push_back({changes.ofType(type, false, MERGE_WINDOW), heads_.size()});
    Head& head = heads_.back();
    head.live = true;
    head.writes.count = 0;
    advance(head);
  }
}

// On to the head's next field, or the first of its next change. The writes
// of a change are worked out again only where its new values differ from the
// one before's: an edit gives most of its changes the same.
void MergedPatches::advance(Head& head) {
  if (++head.field < head.writes.count) return;
  head.field = 0;
  Found found;
  do {
    if (!head.source.next(found)) {
      head.live = false;
      return;
    }
    const Change& change = found.change;
    bool sameWrites = head.worked && change.type == head.change.type &&
                      change.newScaleCode == head.change.newScaleCode && change.newRange == head.change.newRange;
    head.change = change;
    if (sameWrites) continue;
    head.worked = true;
    head.writes = scenery::editWrites(changes_.table()[change.type], {change.newScaleCode, change.newRange});
    std::sort(head.writes.fields, head.writes.fields + head.writes.count,
              [](const scenery::FieldWrite& a, const scenery::FieldWrite& b) { return a.offset < b.offset; });
  } while (head.writes.count == 0);
}

bool MergedPatches::take(scenery::BytePatch& patch, Change& change, size_t& order) {
  auto at = [](const Head& head) {
    return static_cast<int64_t>(head.change.position) + static_cast<int64_t>(head.writes.fields[head.field].offset);
  };
  Head* first = nullptr;
  if (heads_.size() == 1) {
    if (heads_.front().live) first = &heads_.front();
  } else {
    for (Head& head : heads_) {
      if (head.live && (first == nullptr || at(head) < at(*first))) first = &head;
    }
  }
  if (first == nullptr) return false;
  const scenery::FieldWrite& field = first->writes.fields[first->field];
  patch.at = at(*first);
  patch.size = static_cast<uint8_t>(field.size);
  patch.bytes[0] = field.bytes[0];
  patch.bytes[1] = field.bytes[1];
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

std::string MergedPatches::clash() {
  const plans::PlanEntries& plan = changes_.request().plan;
  const scenery::ObjectTypeTable& table = changes_.table();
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
    std::optional<plans::PlanEntry> entry = plan.find(change.type, change.number);
    return entry ? entry->where() : "";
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
        return (bWhere.empty() ? "" : bWhere + ": ") + objectName(table, later.change.type, later.change.number) +
               " would write " + std::to_string(later.value) + " at offset " + std::to_string(mine.at) + ", where " +
               objectName(table, a.change.type, a.change.number) + (aWhere.empty() ? "" : " (" + aWhere + ")") +
               " writes " + std::to_string(a.value) + ": their records overlap";
      }
      recent.push_back(mine);
    }
  }
  return "";
}

std::string bytesWrittenTwice(const EditChanges& changes) {
  if (!changes.overlapping()) return "";
  MergedPatches patches(changes);
  return patches.clash();
}

}  // namespace edits

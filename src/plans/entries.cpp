#include "plans/entries.h"

#include <algorithm>
#include <new>
#include <utility>

#include "common/selection.h"
#include "plans/fields.h"

namespace plans {

std::string Entries::add(const PlanEntry& entry) {
  if (slots_.size() < 2 * (entries_.size() + 1)) grow();
  size_t mask = slots_.size() - 1;
  for (size_t at = slot(entry) & mask;; at = (at + 1) & mask) {
    uint32_t held = slots_[at];
    if (held == EMPTY) {
      slots_[at] = static_cast<uint32_t>(entries_.size());
      entries_.push_back(entry);
      return "";
    }
    const PlanEntry& first = entries_[held];
    if (first.type != entry.type || first.number != entry.number) continue;
    if (first.offset == entry.offset && first.scaleCode == entry.scaleCode && first.range == entry.range) return "";
    return entry.where() + ": " + std::to_string(entry.type) + ":" + std::to_string(entry.number) +
           " is given again with other values (first on " + first.where() + ")";
  }
}

std::vector<PlanEntry> Entries::take() {
  slots_ = {};
  auto before = [](const PlanEntry& a, const PlanEntry& b) {
    return a.type != b.type ? a.type < b.type : a.number < b.number;
  };
  if (!std::is_sorted(entries_.begin(), entries_.end(), before)) std::sort(entries_.begin(), entries_.end(), before);
  return std::move(entries_);
}

void Entries::grow() {
  if (entries_.size() >= EMPTY - 1) throw std::bad_alloc();
  std::vector<uint32_t> larger(std::max<size_t>(64, slots_.size() * 2), EMPTY);
  size_t mask = larger.size() - 1;
  for (uint32_t held : slots_) {
    if (held == EMPTY) continue;
    size_t at = slot(entries_[held]) & mask;
    while (larger[at] != EMPTY) at = (at + 1) & mask;
    larger[at] = held;
  }
  slots_ = std::move(larger);
}

std::string PlanEntry::where() const { return lineLabel(line); }

const std::string& PlanEntry::scaleCodeProblem() const {
  static const std::string none;
  return problems ? problems->scaleCode : none;
}

const std::string& PlanEntry::rangeProblem() const {
  static const std::string none;
  return problems ? problems->range : none;
}

void selectEntries(const std::vector<PlanEntry>& entries, common::Selection& selection) {
  // A run of numbers, as a listing gives them, is one range, so that a plan of
  // every object costs no range an entry; missingEntryRefusal names the entry
  // of a number past its section.
  for (size_t first = 0; first < entries.size();) {
    size_t last = first;
    while (last + 1 < entries.size() && entries[last + 1].type == entries[first].type &&
           entries[last].number < common::LAST_NUMBER && entries[last + 1].number == entries[last].number + 1) {
      ++last;
    }
    selection.ranges[entries[first].type].push_back(
        {entries[first].number, entries[last].number, false, entries[first].where()});
    first = last + 1;
  }
}

std::string missingEntryRefusal(const std::vector<PlanEntry>& plan, int type, int64_t count, const char* typeName,
                                const std::string& path) {
  auto past = std::upper_bound(plan.begin(), plan.end(), std::pair<int, int64_t>(type, count),
                               [](const std::pair<int, int64_t>& key, const PlanEntry& e) {
                                 return key.first != e.type ? key.first < e.type : key.second < e.number;
                               });
  if (past == plan.end() || past->type != type) return "";
  return common::missingObjectRefusal({{past->number, past->number, false, past->where()}}, count, typeName, path);
}

}  // namespace plans

// The entries of a plan as they are read, each object once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "plans/plan_entry.h"

namespace common {
struct Selection;
}  // namespace common

namespace plans {

// The entries read so far, each object once: one given again with the same
// values is dropped, with other values refused where it is met. While they
// come in the order of their types and numbers, as a listing gives them, each
// is only compared with the last; from the first out of order on,
// the later ones are found by a table of their indexes, open addressed, a few
// bytes an entry. Held in pieces, so that growing never copies them all.
class Entries {
 public:
  // What is wrong with entry beside those read before it; empty when nothing is.
  // Its place, where the plan tells one, is kept beside it.
  std::string add(const PlanEntry& entry, const std::optional<EntryPlace>& place = std::nullopt);
  // Sorted by type and number, as a listing gives them already.
  PlanEntries take();

 private:
  static constexpr uint32_t EMPTY = UINT32_MAX;
  // The index of the entry of type and number among those held, or EMPTY.
  uint32_t find(int type, int64_t number) const;
  int64_t numberOf(const PackedEntry& p) const {
    return p.number != PackedEntry::SATURATED ? p.number : beside_[p.offset].number;
  }
  static size_t slot(int type, int64_t number) {
    uint64_t key = static_cast<uint64_t>(number) * 16 + static_cast<uint64_t>(type);
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> 20);
  }
  void insert(uint32_t index);
  void grow();

  std::deque<PackedEntry> packed_;
  std::vector<PlanEntry> beside_;
  std::deque<PackedPlace> places_;  // empty until an entry tells its place
  size_t sortedEnd_ = SIZE_MAX;     // the entries before it are in order; all while SIZE_MAX
  std::vector<uint32_t> slots_;     // of the entries from sortedEnd_ on
  size_t slotted_ = 0;
  size_t last_ = 0;  // the index of the entry that comes last by type and number
};

// Selects, for each type, the numbers from its first entry's to its last's:
// the edit takes only those that entries, sorted by type and number, name.
void selectEntries(const PlanEntries& entries, common::Selection& selection);

// The refusal of the first entry of type in plan, sorted by type and number,
// whose number is past the end of a section that holds count objects, under
// its entry's where; empty when none is.
std::string missingEntryRefusal(const PlanEntries& plan, int type, int64_t count, const char* typeName,
                                const std::string& path);

}  // namespace plans

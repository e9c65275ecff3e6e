// The entries of a plan as they are read, each object once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plans/plan_entry.h"

namespace common {
struct Selection;
}  // namespace common

namespace plans {

// The entries read so far, each object once: one given again with the same
// values is dropped, with other values refused where it is met. Found by a
// table of their indexes, open addressed, a few bytes an entry.
class Entries {
 public:
  // What is wrong with entry beside those read before it; empty when nothing is.
  std::string add(const PlanEntry& entry);
  // Sorted by type and number, as a listing gives them already.
  std::vector<PlanEntry> take();

 private:
  static constexpr uint32_t EMPTY = UINT32_MAX;
  static size_t slot(const PlanEntry& e) {
    uint64_t key = static_cast<uint64_t>(e.number) * 16 + e.type;
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> 20);
  }
  void grow();

  std::vector<PlanEntry> entries_;
  std::vector<uint32_t> slots_;
};

// Selects every object that entries, sorted by type and number, name.
void selectEntries(const std::vector<PlanEntry>& entries, common::Selection& selection);

// The refusal of the first entry of type in plan, sorted by type and number,
// whose number is past the end of a section that holds count objects, under
// its entry's where; empty when none is.
std::string missingEntryRefusal(const std::vector<PlanEntry>& plan, int type, int64_t count, const char* typeName,
                                const std::string& path);

}  // namespace plans

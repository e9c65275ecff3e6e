// What a plan holds, as its readers make it and the edits take it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plans {

struct PlanEntry {
  int64_t number;
  int64_t offset;  // where the listing found the record
  uint64_t line;   // of the plan, where the entry begins
  uint8_t type;
  std::optional<uint8_t> scaleCode;
  std::optional<uint16_t> range;
  // What is wrong with a value that a record may hold but no edit may set (a
  // ScaleCode of 0 or above 8, a range of 0): only an error where it would
  // change the object, so that a listing fed back as it is stays a plan.
  // Shared, and only where there is one, so that an entry stays small.
  struct Problems {
    std::string scaleCode;
    std::string range;
  };
  std::shared_ptr<const Problems> problems;

  std::string where() const;  // "plan line 4"
  const std::string& scaleCodeProblem() const;
  const std::string& rangeProblem() const;
};

struct PlanReading {
  // Sorted by type and number; an object given twice with the same values is kept once.
  std::vector<PlanEntry> entries;
  std::string problem;  // the first thing wrong, with where it is; empty when none
  int readError = 0;    // the errno of a failed read, all read before it being good
};

// Whether a name in a plan's "file" column (a listing of many files) is the
// file being edited.
using IsEditedFile = std::function<bool(const std::string& name)>;

// Where a plan's bytes come from: up to size of them into data, as
// platform::readNext reads them: the count, 0 at the end, or -1 with error set.
using PlanBytes = std::function<int64_t(char* data, size_t size, int& error)>;

// The bytes of a plan that the reader holds at once: a line or an entry may
// be half as long.
constexpr size_t PLAN_BUFFER = 128 * 1024;

}  // namespace plans

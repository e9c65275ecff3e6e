// A plan: the values to give single objects, read from a listing that a
// program or a person has edited, in the listing's TSV or JSON.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scenery/layout.h"

namespace commandline {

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

// Reads a plan from fd a piece at a time, up to its first problem: JSON when
// its first non-blank character is "{" (a stream of objects in any layout,
// each one entry or the listing's document holding "objects"), TSV with a
// header line otherwise. A TSV row whose file column names another file than
// isEdited takes is refused. Throws std::bad_alloc when memory runs out.
PlanReading readPlan(int fd, const IsEditedFile& isEdited = nullptr);

// Where a plan's bytes come from: up to size of them into data, as
// platform::readNext reads them: the count, 0 at the end, or -1 with error set.
using PlanBytes = std::function<int64_t(char* data, size_t size, int& error)>;

// The bytes of a plan that the reader holds at once: a line or an entry may
// be half as long.
constexpr size_t PLAN_BUFFER = 128 * 1024;

// readPlan from read, holding bufferSize bytes (64 or more). The answer is
// the same however read splits the plan; tests give a small buffer, for its
// refills to be reached.
PlanReading readPlan(const PlanBytes& read, const IsEditedFile& isEdited, size_t bufferSize = PLAN_BUFFER);

}  // namespace commandline

namespace common {
struct Selection;
}  // namespace common

namespace commandline {

// Selects every object that entries, sorted by type and number, name.
void selectEntries(const std::vector<PlanEntry>& entries, common::Selection& selection);

// The refusal of the first entry of type in plan, sorted by type and number,
// whose number is past the end of a section that holds count objects, under
// its entry's where; empty when none is.
std::string missingEntryRefusal(const std::vector<PlanEntry>& plan, int type, int64_t count, const char* typeName,
                                const std::string& path);

}  // namespace commandline

namespace console {
struct Console;
}

namespace edits {
struct EditRequest;
}

namespace commandline {

// Reads the plan at planPath ("-" for standard input) and makes its edit:
// refused whole, status 1, when any entry is wrong.
int runPlannedEdit(console::Console& con, edits::EditRequest& request, const std::string& planPath);

}  // namespace commandline

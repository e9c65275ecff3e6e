// A plan: the values to give single objects, read from a listing that a
// program or a person has edited, in the listing's TSV or JSON.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace commandline {

struct PlanEntry {
  std::string where;  // "plan line 4", or "plan objects[3]" in a JSON document
  int type;
  int64_t number;
  int64_t offset;  // where the listing found the record
  std::optional<uint8_t> scaleCode;
  std::optional<uint16_t> range;
  // What is wrong with a value that a record may hold but no edit may set (a
  // ScaleCode of 0 or above 8, a range of 0): only an error where it would
  // change the object, so that a listing fed back as it is stays a plan.
  std::string scaleCodeProblem;
  std::string rangeProblem;
};

struct PlanReading {
  // Sorted by type and number; an object given twice with the same values is kept once.
  std::vector<PlanEntry> entries;
  std::string problem;  // the first thing wrong, with where it is; empty when none
};

// Whether a name in a plan's "file" column (a listing of many files) is the
// file being edited.
using IsEditedFile = std::function<bool(const std::string& name)>;

// Reads a whole plan: JSON when its first non-blank character is "{" (one
// document holding "objects", or one object per line), TSV with a header line
// otherwise. A TSV row whose file column names another file than isEdited
// takes is refused.
PlanReading readPlan(std::string_view text, const IsEditedFile& isEdited = nullptr);

}  // namespace commandline

namespace commandline {

struct Selection;

// Selects every object that entries name, each under its entry's where.
void selectEntries(const std::vector<PlanEntry>& entries, Selection& selection);

}  // namespace commandline

namespace console {
struct Console;
}

namespace commandline {

struct EditRequest;

// Reads the plan at planPath ("-" for standard input) and makes its edit:
// refused whole, status 1, when any entry is wrong.
int runPlannedEdit(console::Console& con, EditRequest& request, const std::string& planPath);

}  // namespace commandline

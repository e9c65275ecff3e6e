// Finding what a command-line edit changes, a record at a time, and turning it
// into the bytes the copy writes, holding no more than a few records' worth
// however large the file is.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/selection.h"
#include "common/walk.h"
#include "edits/edit_report.h"
#include "plans/plan.h"
#include "scenery/file_io.h"

namespace commandline {

struct EditRequest;

// What the walk of a section meets among the selected records.
struct Found {
  bool skipped = false;
  Change change{};
  Skip skip{};
  uint16_t length = 0;  // of the record
};

// The changes and skips of one section, in the order of the records' numbers
// (and so of their positions), found by one walk of it. The walk that checks
// the selection refuses what is wrong and tells a cut-off record after it; a
// later walk of the same version of the file meets the same and tells nothing.
class SectionChanges {
 public:
  SectionChanges(console::Console& con, std::FILE* stream, const EditRequest& request,
                 const scenery::ObjectTypeTable& table, int type, bool checking,
                 size_t window = scenery::WindowedReader::WINDOW_SIZE);

  // The next change or skip; false after the last selected record.
  bool next(Found& found);

 private:
  bool examine(Found& found, const plans::PlanEntry* wanted);
  void finish();

  console::Console& con_;
  const EditRequest& request_;
  const scenery::ObjectTypeTable& table_;
  int type_;
  common::NumberCursor cursor_;
  std::vector<plans::PlanEntry>::const_iterator wanted_;  // the plan's next entry of this type
  common::SectionWalk walk_;
  bool checking_;
  bool stepPending_ = false;
  bool done_ = false;
};

// The changes of one type in the order of their positions: those the check
// kept, or, where it kept none, those a new walk of the section finds.
class TypeChanges {
 public:
  TypeChanges(int type, const Change* first, const Change* last) : type_(type), kept_(first), keptEnd_(last) {}
  TypeChanges(int type, std::unique_ptr<SectionChanges> walk) : type_(type), walk_(std::move(walk)) {}

  int type() const { return type_; }
  bool next(Change& change);

 private:
  int type_;
  const Change* kept_ = nullptr;
  const Change* keptEnd_ = nullptr;
  std::unique_ptr<SectionChanges> walk_;
};

// The bytes that the changes of several types write, merged into the order of
// their positions for the copy. Only sections that overlap, in a damaged
// directory, make two changes write one byte.
class MergedPatches : public scenery::PatchSource {
 public:
  // types in the order of their types.
  MergedPatches(const scenery::ObjectTypeTable& table, std::vector<TypeChanges> types);

  bool next(scenery::BytePatch& patch) override;

  // Reads every patch: what is wrong when two changes would write one byte
  // with different values, the output then holding whichever was written
  // last; empty when no two do. plan, sorted by type and number, names the
  // plan's lines; it may be empty.
  std::string clash(const std::vector<plans::PlanEntry>& plan);

 private:
  struct Head {
    TypeChanges source;
    size_t order;  // of its type among the types
    Change change{};
    scenery::EditWrites writes{};
    size_t field = 0;
    bool live = false;
  };
  void advance(Head& head);
  // The next patch, with the change it belongs to and its type's order.
  bool take(scenery::BytePatch& patch, Change& change, size_t& order);

  const scenery::ObjectTypeTable& table_;
  std::vector<Head> heads_;
};

}  // namespace commandline

// What an edit changes and skips in the file, found by one walk that checks
// the selection, and read again by the copy, the check of bytes written twice
// and the report: from the lists where they were short enough to keep, from
// new walks of the same version of the file where not. Either way no more
// than a few records' worth is held however large the file is.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/run.h"
#include "console/console.h"
#include "edits/edit_request.h"
#include "scenery/edit_rules.h"
#include "scenery/file_io.h"
#include "scenery/layout.h"

namespace edits {

// One object to change: where its record starts, what its fields held and
// what they get. Nothing more is kept, however many objects a run changes.
struct Change {
  off_t position;
  int64_t number;
  uint8_t type;
  uint8_t oldScaleCode;
  uint16_t oldRange;
  uint8_t newScaleCode;
  std::optional<uint16_t> newRange;  // nothing: the range is kept
};

struct Skip {
  off_t position;
  int64_t number;
  int type;
  scenery::EditRefusal why;
  size_t length;
};

// A change or a skip, as a walk of a section meets it among the selected records.
struct Found {
  bool skipped = false;
  Change change{};
  Skip skip{};
  uint16_t length = 0;  // of the record
};

// A stream for walks over a second descriptor of fd, which stays open; ends
// the run where none can be made.
common::File openStream(console::Console& con, int fd, const std::string& path);

// "9:3 Building", as every line about one object starts.
std::string objectName(const scenery::ObjectTypeTable& table, int type, int64_t number);

class SectionChanges;

// A list of what a file's edit finds, its storage kept by the worker for its
// next file.
template <typename Item>
using HeldList = std::vector<Item, scenery::HeldAllocator<Item>>;

// The changes of one type, or its skips, in the order of their positions.
class TypeFinds {
 public:
  TypeFinds(TypeFinds&&) noexcept;
  TypeFinds& operator=(TypeFinds&&) noexcept;
  ~TypeFinds();

  int type() const { return type_; }
  // The next of them; false after the last.
  bool next(Found& found);

 private:
  friend class EditChanges;
  TypeFinds(int type, bool skips, std::span<const Change> changes, std::span<const Skip> kept,
            std::unique_ptr<SectionChanges> walk);

  int type_;
  bool skips_;
  std::span<const Change> changes_;
  std::span<const Skip> kept_;
  std::unique_ptr<SectionChanges> walk_;
};

// The changes and skips of one edit in the version of the input that it is
// worked out on, read through a stream of its own. Whether a list is kept or
// walked again is decided here alone.
class EditChanges {
 public:
  // Reads the section directory and walks every selected section of the
  // input open as inputFd, whose descriptor stays open, refusing what is
  // wrong and telling a record cut off after the selected ones.
  EditChanges(console::Console& con, int inputFd, const EditRequest& request);
  ~EditChanges();
  EditChanges(const EditChanges&) = delete;
  EditChanges& operator=(const EditChanges&) = delete;

  const EditRequest& request() const { return request_; }
  const scenery::ObjectTypeTable& table() const { return table_; }
  // The editable types that the selection names, in the order of their types.
  const std::vector<int>& types() const { return types_; }
  size_t changed() const { return changed_; }
  size_t skipped() const { return skipped_; }
  // The records changed in two sections overlap, and so may the bytes their
  // changes write.
  bool overlapping() const { return overlapping_; }

  // The changes of type (its skips with skips): from the list, or where that
  // was not kept, from a new walk of its section through windows of window
  // bytes. Walks of the same version of the file meet what the check met,
  // and tell nothing.
  TypeFinds ofType(int type, bool skips, size_t window = scenery::WindowedReader::WINDOW_SIZE) const;

  // Calls tell with each change, or each skip, in the order of the types and
  // their positions; a type's walk is done before the next one begins.
  template <typename Tell>
  void forEachChange(Tell tell) const {
    forEach(false, [&](const Found& found) { tell(found.change); });
  }
  template <typename Tell>
  void forEachSkip(Tell tell) const {
    forEach(true, [&](const Found& found) { tell(found.skip); });
  }

  // Before the input is replaced: where the system cannot replace a file held
  // open, every list was kept, and the stream is closed.
  void releaseInput();

 private:
  template <typename Tell>
  void forEach(bool skips, Tell tell) const {
    for (int type : types_) {
      TypeFinds finds = ofType(type, skips);
      Found found;
      while (finds.next(found)) tell(found);
    }
  }
  void find();

  console::Console& con_;
  const EditRequest& request_;
  common::File stream_;
  scenery::ObjectTypeTable table_;
  std::vector<int> types_;
  // The lists too long to keep are found again after the edit is in place;
  // where a file held open cannot be replaced, they are kept whatever their size.
  bool keepAll_;
  size_t changed_ = 0;
  size_t skipped_ = 0;
  HeldList<Change> changes_;
  HeldList<Skip> skips_;
  bool changesKept_ = true;
  bool skipsKept_ = true;
  bool overlapping_ = false;
};

}  // namespace edits

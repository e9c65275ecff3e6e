// The bytes that an edit's changes write, merged into the order of their
// positions for the copy, and the check that no two changes write one byte
// with different values.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "edits/edit_changes.h"
#include "scenery/file_io.h"

namespace edits {

// Only sections that overlap, in a damaged directory, make two changes write
// one byte.
class MergedPatches : public scenery::PatchSource {
 public:
  // Reads changes of every selected type at once.
  explicit MergedPatches(const EditChanges& changes);

  bool next(scenery::BytePatch& patch) override;

 private:
  friend std::string bytesWrittenTwice(const EditChanges& changes);

  struct Head {
    TypeFinds source;
    size_t order;  // of its type among the types
    Change change{};
    scenery::EditWrites writes{};
    size_t field = 0;
    bool live = false;
    bool worked = false;  // writes are worked out: change's, or one with its new values
  };
  void advance(Head& head);
  // The next patch, with the change it belongs to and its type's order.
  bool take(scenery::BytePatch& patch, Change& change, size_t& order);
  std::string clash();

  const EditChanges& changes_;
  std::vector<Head> heads_;
};

// What is wrong when two changes would write one byte with different values,
// the output then holding whichever was written last; empty when no two do.
// The patches are read only where the records of two sections overlap.
std::string bytesWrittenTwice(const EditChanges& changes);

}  // namespace edits

// What a plan holds, as its readers make it and the edits take it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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

// Where a listing found an entry's object, for a plan that has the listing's
// place columns: its raw positions, or those shown in ten-thousandths, and,
// for a building, its kind code.
struct EntryPlace {
  int32_t positionA;
  int32_t positionB;
  std::optional<int8_t> kind;
  bool shown = false;
};

// Each kind has two codes, and an export may store either: codes of one key are one kind.
constexpr int kindKey(int8_t code) { return code >> 1; }

// How the place an entry tells compares with its object's: a kind not told is no difference.
struct PlaceComparison {
  bool samePositions;
  bool sameKind;
};

// What PlanEntries holds of an EntryPlace beside the packed entry, 4 bytes,
// so that a plan that tells places costs at most 32 bytes an entry in any
// order too: the kind's key exactly, whether the positions are those shown,
// and the positions by a digest of 23 bits. Two positions of one digest are
// taken as one, which can only leave unsaid, once in 8 million, that an
// object has moved.
struct PackedPlace {
  static constexpr uint32_t UNKNOWN = 0, NO_KIND = 1;  // in the low byte; a kind's key above them
  static constexpr uint32_t KIND_BITS = 0xFF, SHOWN = 0x100, DIGEST_BITS = 0xFFFFFE00u;
  uint32_t bits;
  static PackedPlace of(const std::optional<EntryPlace>& place);
  bool told() const { return (bits & KIND_BITS) != UNKNOWN; }
  // Against an object's raw positions.
  PlaceComparison compare(const EntryPlace& object) const;
};
static_assert(sizeof(PackedPlace) == 4);

// What PlanEntries holds of an entry, 16 bytes: the numbers that fit in 32
// bits, or for the rare entry whose numbers do not or that has problems, the
// index of the whole entry kept beside.
struct PackedEntry {
  static constexpr uint32_t SATURATED = UINT32_MAX;  // a number this large or larger is kept whole
  static constexpr uint8_t TYPE_BITS = 0x0F, HAS_SCALE_CODE = 0x10, HAS_RANGE = 0x20, WHOLE_BESIDE = 0x40;
  uint32_t number;  // or SATURATED
  uint32_t offset;  // or, with WHOLE_BESIDE, the index of the whole entry
  uint32_t line;
  uint16_t range;
  uint8_t scaleCode;
  uint8_t bits;
  int type() const { return bits & TYPE_BITS; }
  bool whole() const { return (bits & WHOLE_BESIDE) != 0; }
};
static_assert(sizeof(PackedEntry) == 16);

// The entries of a plan, sorted by type and number, each object once, packed:
// a plan of millions of entries costs 16 bytes an entry, 20 when it tells
// their places. Read as PlanEntry values.
class PlanEntries {
 public:
  size_t size() const { return packed_.size(); }
  bool empty() const { return packed_.empty(); }
  PlanEntry operator[](size_t index) const;
  int typeAt(size_t index) const { return packed_[index].type(); }
  int64_t numberAt(size_t index) const {
    const PackedEntry& p = packed_[index];
    return p.number != PackedEntry::SATURATED ? p.number : beside_[p.offset].number;
  }
  // The index of the first entry of type whose number is number or more, or size().
  size_t lowerBound(int type, int64_t number) const;
  // The entry of type and number, if there is one.
  std::optional<PlanEntry> find(int type, int64_t number) const;
  // How the place where the listing found the object of the entry at index
  // compares with object's, when the plan tells one.
  std::optional<PlaceComparison> comparePlace(size_t index, const EntryPlace& object) const;

  class Iterator {
   public:
    Iterator(const PlanEntries& entries, size_t at) : entries_(&entries), at_(at) {}
    PlanEntry operator*() const { return (*entries_)[at_]; }
    Iterator& operator++() { return ++at_, *this; }
    bool operator!=(const Iterator& other) const { return at_ != other.at_; }

   private:
    const PlanEntries* entries_;
    size_t at_;
  };
  Iterator begin() const { return {*this, 0}; }
  Iterator end() const { return {*this, size()}; }

 private:
  friend class Entries;
  std::deque<PackedEntry> packed_;  // in pieces, as they were read: never copied whole
  std::vector<PlanEntry> beside_;   // the entries kept whole
  // Parallel to packed_ only in a plan that tells a place, so that any other costs nothing more.
  std::deque<PackedPlace> places_;
};

struct PlanReading {
  // Sorted by type and number; an object given twice with the same values is kept once.
  PlanEntries entries;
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

#include "plans/entries.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "common/objects.h"
#include "common/selection.h"
#include "console/console.h"
#include "plans/fields.h"
#include "plans/places.h"

namespace plans {

namespace {

PackedEntry pack(const PlanEntry& e, std::vector<PlanEntry>& beside) {
  PackedEntry p{};
  p.bits = static_cast<uint8_t>(e.type);
  if (e.scaleCode) p.bits |= PackedEntry::HAS_SCALE_CODE, p.scaleCode = *e.scaleCode;
  if (e.range) p.bits |= PackedEntry::HAS_RANGE, p.range = *e.range;
  // Problems that the values tell again, as almost all are, are not kept.
  bool fits = e.number > 0 && e.number < PackedEntry::SATURATED && e.offset >= 0 && e.offset <= UINT32_MAX &&
              e.line <= UINT32_MAX &&
              (!e.problems || (e.problems->scaleCode == heldValueProblem(SCALE_CODE, e.scaleCode) &&
                               e.problems->range == heldValueProblem(RANGE, e.range)));
  if (fits) {
    p.number = static_cast<uint32_t>(e.number);
    p.offset = static_cast<uint32_t>(e.offset);
    p.line = static_cast<uint32_t>(e.line);
    return p;
  }
  if (beside.size() >= UINT32_MAX) throw std::bad_alloc();
  p.bits |= PackedEntry::WHOLE_BESIDE;
  p.number = static_cast<uint32_t>(std::min<int64_t>(e.number, PackedEntry::SATURATED));
  p.offset = static_cast<uint32_t>(beside.size());
  beside.push_back(e);
  return p;
}

PlanEntry unpack(const PackedEntry& p, const std::vector<PlanEntry>& beside) {
  if (p.whole()) return beside[p.offset];
  PlanEntry e{};
  e.number = p.number;
  e.offset = p.offset;
  e.line = p.line;
  e.type = static_cast<uint8_t>(p.type());
  if (p.bits & PackedEntry::HAS_SCALE_CODE) e.scaleCode = p.scaleCode;
  if (p.bits & PackedEntry::HAS_RANGE) e.range = p.range;
  std::string scaleCode = heldValueProblem(SCALE_CODE, e.scaleCode), range = heldValueProblem(RANGE, e.range);
  if (!scaleCode.empty() || !range.empty()) {
    e.problems =
        std::make_shared<const PlanEntry::Problems>(PlanEntry::Problems{std::move(scaleCode), std::move(range)});
  }
  return e;
}

// Whether a comes before b by type and number.
bool before(const PackedEntry& a, const PackedEntry& b, const std::vector<PlanEntry>& beside) {
  if (a.type() != b.type()) return a.type() < b.type();
  if (a.number != b.number || a.number != PackedEntry::SATURATED) return a.number < b.number;
  return beside[a.offset].number < beside[b.offset].number;
}

// The digest of two positions, in DIGEST_BITS.
uint32_t positionsDigest(int32_t a, int32_t b) {
  return static_cast<uint32_t>(mixedPositions(a, b) >> 32) & PackedPlace::DIGEST_BITS;
}

// A raw position as the listing shows it, in ten-thousandths; -1 where it
// shows something shownPosition does not read, which no shown place is.
int32_t shownOf(int32_t raw) {
  int32_t value = -1;
  return shownPosition(console::formatFourDecimals(common::positionDisplayValue(raw)), value) ? value : -1;
}

// A kind's key, -64 to 63, in the low byte above UNKNOWN and NO_KIND.
uint32_t kindBits(int8_t code) { return static_cast<uint32_t>(kindKey(code) + 64 + 2); }

// Sorts packed by type and number, and places, parallel to it, with it: the
// two are moved into one deque a piece at a time and back, so that no more
// than a few pieces of either are held twice.
void sortWithPlaces(std::deque<PackedEntry>& packed, std::deque<PackedPlace>& places,
                    const std::vector<PlanEntry>& beside) {
  struct Both {
    PackedEntry entry;
    PackedPlace place;
  };
  std::deque<Both> both;
  while (!packed.empty()) {
    both.push_back({packed.front(), places.front()});
    packed.pop_front();
    places.pop_front();
  }
  std::sort(both.begin(), both.end(), [&](const Both& a, const Both& b) { return before(a.entry, b.entry, beside); });
  packed = {};
  places = {};
  while (!both.empty()) {
    packed.push_back(both.front().entry);
    places.push_back(both.front().place);
    both.pop_front();
  }
}

bool sameValues(const PlanEntry& a, const PlanEntry& b) {
  return a.offset == b.offset && a.scaleCode == b.scaleCode && a.range == b.range;
}

}  // namespace

std::string Entries::add(const PlanEntry& entry, const std::optional<EntryPlace>& place) {
  PackedEntry packed = pack(entry, beside_);
  bool inOrder = packed_.empty() || before(packed_[last_], packed, beside_);
  if (!inOrder) {
    uint32_t held = find(entry.type, entry.number);
    if (held != EMPTY) {
      if (packed.whole()) beside_.pop_back();
      PlanEntry first = unpack(packed_[held], beside_);
      if (sameValues(first, entry)) return "";
      return entry.where() + ": " + std::to_string(entry.type) + ":" + std::to_string(entry.number) +
             " is given again with other values (first on " + first.where() + ")";
    }
    if (sortedEnd_ == SIZE_MAX) sortedEnd_ = packed_.size();
  }
  if (packed_.size() >= EMPTY) throw std::bad_alloc();
  if (inOrder) last_ = packed_.size();
  if (place || !places_.empty()) {
    places_.resize(packed_.size(), PackedPlace::of(std::nullopt));  // from the first entry that tells one
    places_.push_back(PackedPlace::of(place));
  }
  packed_.push_back(packed);
  if (sortedEnd_ != SIZE_MAX) insert(static_cast<uint32_t>(packed_.size() - 1));
  return "";
}

uint32_t Entries::find(int type, int64_t number) const {
  // Among those in order, by halves.
  size_t low = 0, high = std::min(sortedEnd_, packed_.size());
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    const PackedEntry& p = packed_[middle];
    if (p.type() < type || (p.type() == type && numberOf(p) < number)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low < std::min(sortedEnd_, packed_.size()) && packed_[low].type() == type && numberOf(packed_[low]) == number) {
    return static_cast<uint32_t>(low);
  }
  if (slots_.empty()) return EMPTY;
  size_t mask = slots_.size() - 1;
  for (size_t at = slot(type, number) & mask;; at = (at + 1) & mask) {
    uint32_t held = slots_[at];
    if (held == EMPTY) return EMPTY;
    const PackedEntry& p = packed_[held];
    if (p.type() == type && numberOf(p) == number) return held;
  }
}

void Entries::insert(uint32_t index) {
  if (slots_.size() < 2 * (slotted_ + 1)) grow();
  size_t mask = slots_.size() - 1;
  const PackedEntry& p = packed_[index];
  size_t at = slot(p.type(), numberOf(p)) & mask;
  while (slots_[at] != EMPTY) at = (at + 1) & mask;
  slots_[at] = index;
  ++slotted_;
}

PlanEntries Entries::take() {
  slots_ = {};
  PlanEntries taken;
  taken.packed_ = std::move(packed_);
  taken.beside_ = std::move(beside_);
  taken.places_ = std::move(places_);
  if (sortedEnd_ != SIZE_MAX && !taken.places_.empty()) {
    sortWithPlaces(taken.packed_, taken.places_, taken.beside_);
  } else if (sortedEnd_ != SIZE_MAX) {
    const std::vector<PlanEntry>& beside = taken.beside_;
    std::sort(taken.packed_.begin(), taken.packed_.end(),
              [&](const PackedEntry& a, const PackedEntry& b) { return before(a, b, beside); });
  }
  packed_ = {};
  beside_ = {};
  places_ = {};
  sortedEnd_ = SIZE_MAX;
  slotted_ = 0;
  last_ = 0;
  return taken;
}

void Entries::grow() {
  std::vector<uint32_t> larger(std::max<size_t>(64, slots_.size() * 2), EMPTY);
  size_t mask = larger.size() - 1;
  for (uint32_t held : slots_) {
    if (held == EMPTY) continue;
    const PackedEntry& p = packed_[held];
    size_t at = slot(p.type(), numberOf(p)) & mask;
    while (larger[at] != EMPTY) at = (at + 1) & mask;
    larger[at] = held;
  }
  slots_ = std::move(larger);
}

PlanEntry PlanEntries::operator[](size_t index) const { return unpack(packed_[index], beside_); }

size_t PlanEntries::lowerBound(int type, int64_t number) const {
  size_t low = 0, high = packed_.size();
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (typeAt(middle) < type || (typeAt(middle) == type && numberAt(middle) < number)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

std::optional<PlanEntry> PlanEntries::find(int type, int64_t number) const {
  size_t at = lowerBound(type, number);
  if (at == size() || typeAt(at) != type || numberAt(at) != number) return std::nullopt;
  return (*this)[at];
}

PackedPlace PackedPlace::of(const std::optional<EntryPlace>& place) {
  if (!place) return {UNKNOWN};
  return {positionsDigest(place->positionA, place->positionB) | (place->shown ? SHOWN : 0) |
          (place->kind ? kindBits(*place->kind) : NO_KIND)};
}

PlaceComparison PackedPlace::compare(const EntryPlace& object) const {
  uint32_t kind = bits & KIND_BITS;
  int32_t a = object.positionA, b = object.positionB;
  if (bits & SHOWN) a = shownOf(a), b = shownOf(b);
  return {(bits & DIGEST_BITS) == positionsDigest(a, b),
          kind == NO_KIND || !object.kind || kind == kindBits(*object.kind)};
}

std::optional<PlaceComparison> PlanEntries::comparePlace(size_t index, const EntryPlace& object) const {
  if (places_.empty() || !places_[index].told()) return std::nullopt;
  return places_[index].compare(object);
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

void selectEntries(const PlanEntries& entries, common::Selection& selection) {
  // One range a type, however scattered its numbers, so that a plan costs no
  // range an entry; missingEntryRefusal names the entry of a number past its section.
  for (size_t first = 0; first < entries.size();) {
    int type = entries.typeAt(first);
    size_t next = entries.lowerBound(type + 1, 0);
    selection.ranges[static_cast<size_t>(type)].push_back(
        {entries.numberAt(first), entries.numberAt(next - 1), false, entries[first].where()});
    first = next;
  }
}

std::string missingEntryRefusal(const PlanEntries& plan, int type, int64_t count, const char* typeName,
                                const std::string& path) {
  size_t past = plan.lowerBound(type, count + 1);
  if (past == plan.size() || plan.typeAt(past) != type) return "";
  return common::missingObjectRefusal({{plan.numberAt(past), plan.numberAt(past), false, plan[past].where()}}, count,
                                      typeName, path);
}

}  // namespace plans

// The size edit's rules, the same for the dialogue and the command line: which
// ScaleCode a factor gives, which range a distance gives, which records may not
// be changed, and which bytes an edit writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "scenery/layout.h"

namespace scenery {

struct FactorCode {
  int factor;
  uint8_t scaleCode;
};

// The factors offered, smallest first, with the ScaleCode each gives.
std::span<const FactorCode> enlargeFactors();
std::span<const FactorCode> reduceFactors();

// The ScaleCode for an accepted factor, or 0 when the factor is not offered.
uint8_t enlargeScaleCode(int factor);
uint8_t reduceScaleCode(int factor);

// A range word counts this many steps to the nautical mile.
constexpr double RANGE_STEPS_PER_MILE = 7.23;

// The range word for a number of nautical miles: times 7.23, truncated toward
// zero, its low 16 bits kept.
uint16_t rangeValue(int16_t nauticalMiles);

// The most nautical miles whose range still fits 16 bits: 9064 * 7.23 = 65532.
constexpr int16_t MAX_RANGE_MILES = 9064;

// Why a record may not be changed; a record too short for the fields is told
// before a library tag.
enum class EditRefusal { none, tooShort, libraryObject };

EditRefusal editRefusal(ConstRecordBytes record, const ObjectTypeEntry& entry);

// A new ScaleCode, and a new range when enlarging.
struct SizeEdit {
  uint8_t scaleCode;
  std::optional<uint16_t> range;
};

// Bytes that an edit writes, at their offset from the record's start.
struct FieldWrite {
  size_t offset;
  size_t size;
  uint8_t bytes[2];
};

struct EditWrites {
  FieldWrite fields[2];
  size_t count;
};

// Every byte that edit changes in a record of entry's type.
EditWrites editWrites(const ObjectTypeEntry& entry, const SizeEdit& edit);

// Makes the edit in a record held whole in memory, which editRefusal accepted.
void applySizeEdit(RecordBytes record, const ObjectTypeEntry& entry, const SizeEdit& edit);

}  // namespace scenery

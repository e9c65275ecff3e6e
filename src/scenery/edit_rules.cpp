/*
 * Turns a size factor and a distance into the bytes an edit puts in a record, and tells which
 * records must stay as they are. The ScaleCode and range word found here go into a SizeEdit, which
 * editWrites turns into offsets and bytes. applySizeEdit copies those into a record in memory and
 * relies on editRefusal having accepted it first.
 */
#include "scenery/edit_rules.h"

#include <algorithm>

namespace scenery {
namespace {

// The code is 4 plus the power of four: 64 is 4 cubed, so it gives 7.
constexpr FactorCode ENLARGE_CODES[] = {{1, 4}, {4, 5}, {16, 6}, {64, 7}, {256, 8}};
constexpr FactorCode REDUCE_CODES[] = {{1, 4}, {4, 3}, {16, 2}, {64, 1}};

uint8_t codeFor(std::span<const FactorCode> codes, int factor) {
  for (const FactorCode& entry : codes) {
    if (entry.factor == factor) return entry.scaleCode;
  }
  // No entry has code 0, so 0 cannot be mistaken for a real one.
  return 0;
}

}  // namespace

std::span<const FactorCode> enlargeFactors() { return ENLARGE_CODES; }

std::span<const FactorCode> reduceFactors() { return REDUCE_CODES; }

uint8_t enlargeScaleCode(int factor) { return codeFor(ENLARGE_CODES, factor); }

uint8_t reduceScaleCode(int factor) { return codeFor(REDUCE_CODES, factor); }

uint16_t rangeValue(int16_t nauticalMiles) {
  // 10 miles give 72.3, so 72. Going through int32_t keeps larger products defined: 9065 miles
  // give 65539, whose low 16 bits are 3.
  auto product = static_cast<int32_t>(nauticalMiles * RANGE_STEPS_PER_MILE);  // truncated toward zero
  return static_cast<uint16_t>(static_cast<uint32_t>(product));
}

static_assert(static_cast<int32_t>(MAX_RANGE_MILES * RANGE_STEPS_PER_MILE) <= 0xFFFF);
static_assert(static_cast<int32_t>((MAX_RANGE_MILES + 1) * RANGE_STEPS_PER_MILE) > 0xFFFF);

EditRefusal editRefusal(ConstRecordBytes record, const ObjectTypeEntry& entry) {
  if (record.size() < requiredRecordLength(entry)) return EditRefusal::tooShort;
  if (isLibraryObject(record)) return EditRefusal::libraryObject;
  return EditRefusal::none;
}

EditWrites editWrites(const ObjectTypeEntry& entry, const SizeEdit& edit) {
  EditWrites writes{};
  if (edit.range) {
    uint16_t range = *edit.range;
    writes.fields[writes.count++] = {
        RANGE_OFFSET, 2, {static_cast<uint8_t>(range & 0xFF), static_cast<uint8_t>(range >> 8)}};
  }
  writes.fields[writes.count++] = {static_cast<size_t>(entry.scaleCodeOffset), 1, {edit.scaleCode, 0}};
  return writes;
}

void applySizeEdit(RecordBytes record, const ObjectTypeEntry& entry, const SizeEdit& edit) {
  EditWrites writes = editWrites(entry, edit);
  for (size_t i = 0; i < writes.count; ++i) {
    const FieldWrite& field = writes.fields[i];
    if (field.offset + field.size > record.size()) continue;  // never past the record
    std::copy(field.bytes, field.bytes + field.size, record.begin() + static_cast<std::ptrdiff_t>(field.offset));
  }
}

}  // namespace scenery

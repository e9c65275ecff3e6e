#include "common/walk.h"

#include <algorithm>
#include <new>

#include "common/objects.h"
#include "common/run.h"
#include "platform/files.h"

namespace common {
namespace {

// From a page on, each record's header is fetched alone: one call a page
// costs about what reading over the page would, and the bytes between the
// headers are left for the copy to read once (at 16 KiB and more it is the
// faster too).
constexpr uint16_t LONG_RECORD = 4 * 1024;
// Where records are long, a read reaches only this far beyond the bytes wanted:
// far enough for the header and the fields that a walk looks at.
constexpr size_t HEADER_READ_AHEAD = 64;

scenery::WindowedReader makeReader(console::Console& con, std::FILE* stream, size_t windowSize) {
  try {
    return scenery::WindowedReader(stream, windowSize);
  } catch (const std::bad_alloc&) {
    endWithNoMemory(con);
  }
}

off_t sizeOf(console::Console& con, std::FILE* stream, const std::string& path) {
  int error = 0;
  int64_t size = platform::fileSize(fileno(stream), error);
  if (size < 0) endWithIoError(con, path, "Read error:", {false, error});
  return static_cast<off_t>(size);
}

// What a record cut off holds of itself: the end of the file after its marker,
// in its length word, or after its length.
std::string cutOffRecordPlace(const SectionWalk& walk, const std::string& record) {
  int64_t start = walk.position();
  std::string text = fileLengthText(walk.fileSize()) + ", and " + record + " at offset " + std::to_string(start);
  if (!walk.lengthCut()) return text + " runs to " + std::to_string(start + walk.length());
  if (walk.fileSize() == start + 1) return text + " is cut off after its marker";
  return text + " is cut off in its length word";
}

}  // namespace

SectionWalk::SectionWalk(console::Console& con, std::FILE* stream, uint16_t sectionOffset, size_t windowSize)
    : SectionWalk(con, stream, std::string(), sectionOffset, windowSize) {}

SectionWalk::SectionWalk(console::Console& con, std::FILE* stream, const std::string& path, uint16_t sectionOffset,
                         size_t windowSize)
    : con_(con),
      path_(path),
      reader_(makeReader(con, stream, windowSize)),
      position_(sectionOffset),
      fileSize_(sizeOf(con, stream, path)) {}

// How far a read from the file reaches beyond the wanted bytes. length_ is the
// record in hand, or before next() the one stepped over: the best guess at the
// length of those that follow.
size_t SectionWalk::readAhead(size_t wanted) const {
  if (length_ < LONG_RECORD) return reader_.windowSize();
  return wanted + HEADER_READ_AHEAD;
}

bool SectionWalk::next() {
  size_t ahead = readAhead(0);
  const uint8_t* marker = nullptr;
  scenery::IoStatus status = reader_.view(position_, 1, marker, ahead);
  if (!status.ok) {
    // Only here may the file simply end: that ends the section.
    if (status.errorNumber != 0) endWithIoError(con_, path_, "Read error:", status);
    return false;
  }
  if (*marker != scenery::RECORD_MARKER) return false;
  ++number_;
  const uint8_t* length = nullptr;
  status = reader_.view(position_ + 1, 2, length, ahead);
  if (!status.ok && status.errorNumber != 0) endWithIoError(con_, path_, "Read error:", status);
  lengthCut_ = !status.ok;
  length_ = lengthCut_ ? 0 : scenery::readUint16(scenery::ConstRecordBytes(length, 2), 0);
  return true;
}

void SectionWalk::requireWhole() const {
  if (wholeInFile()) return;
  // The dialogue names no file, and says no more than it always has.
  if (path_.empty()) endWithIoError(con_, path_, "Read error:", {false, 0});
  endWithEarlyEnd(con_, path_, cutOffRecordPlace(*this, "the record"));
}

scenery::ConstRecordBytes SectionWalk::readRecord() {
  requireWhole();
  const uint8_t* bytes = nullptr;
  // Reading on to the next record's header saves a read when the walk goes on.
  scenery::IoStatus status = reader_.view(position_, length_, bytes, readAhead(length_));
  if (!status.ok) endWithIoError(con_, path_, "Read error:", status);
  read_ = scenery::ConstRecordBytes(bytes, length_);
  return read_;
}

scenery::ConstRecordBytes SectionWalk::readHead(size_t size) {
  requireWhole();
  size_t wanted = std::min<size_t>(size, length_);
  const uint8_t* bytes = nullptr;
  scenery::IoStatus status = reader_.view(position_, wanted, bytes, readAhead(wanted));
  if (!status.ok) endWithIoError(con_, path_, "Read error:", status);
  read_ = scenery::ConstRecordBytes(bytes, wanted);
  return read_;
}

scenery::RecordBytes SectionWalk::editableRecord() {
  try {
    record_.assign(read_.begin(), read_.end());
  } catch (const std::bad_alloc&) {
    endWithNoMemory(con_);
  }
  return scenery::RecordBytes(record_.data(), record_.size());
}

std::string cutOffPlace(const SectionWalk& walk, int type, const char* typeName) {
  return cutOffRecordPlace(walk, "the record of " + objectLabel(type, walk.number(), typeName));
}

void reportDamagedRecord(console::Console& con, const char* typeName, const SectionWalk& walk) {
  console::printFormat(con,
                       "%sThe %s section is damaged: its record at file position %lld gives a length of %u bytes,\n"
                       "so the records after it cannot be found.\n",
                       con.errorPrefix, typeName, static_cast<long long>(walk.position()),
                       static_cast<unsigned>(walk.length()));
}

}  // namespace common

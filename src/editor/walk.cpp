/*
 * Steps through a section's records in the stream, keeping the current position, number and length
 * between calls. Callers use next() to find a record, may then load it with readRecord(), and must
 * step before calling next() again. Read failures end the run, while a missing marker or the end
 * of the file ends the section.
 */
#include "editor/walk.h"

#include <cerrno>
#include <new>

#include "editor/session.h"

namespace editor {
namespace {

// A failed seek would make the next read land elsewhere in the file.
void seekTo(console::Console& con, std::FILE* stream, off_t position) {
  errno = 0;
  if (fseeko(stream, position, SEEK_SET) != 0) endWithIoError(con, "Read error:", {false, errno});
}

}  // namespace

SectionWalk::SectionWalk(console::Console& con, std::FILE* stream, uint16_t sectionOffset)
    : con_(con), stream_(stream), position_(sectionOffset) {}

// Leaves position_ at the record's start, so a second call without a step would count the same
// record twice.
bool SectionWalk::next() {
  seekTo(con_, stream_, position_);
  errno = 0;
  int marker = std::getc(stream_);
  if (marker == EOF) {
    // Only here may the file simply end: that ends the section.
    if (std::ferror(stream_)) endWithIoError(con_, "Read error:", {false, errno});
    return false;
  }
  if (marker != scenery::RECORD_MARKER) return false;
  ++number_;
  uint8_t length[2];
  // After a marker, both length bytes must be there; a file that ends between them is a read
  // error.
  scenery::IoStatus status = scenery::readFully(stream_, length, sizeof length);
  if (!status.ok) endWithIoError(con_, "Read error:", status);
  length_ = scenery::readUint16(length, 0);
  return true;
}

scenery::RecordBytes SectionWalk::readRecord() {
  try {
    record_.resize(length_);
  } catch (const std::bad_alloc&) {
    console::reportSystemError(con_, "malloc failed; insufficient memory:", ENOMEM);
    throw ProgramEnd{STATUS_NO_MEMORY};
  }
  // Goes back to the marker, since the length counts from there: length 20 at position 500 covers
  // bytes 500 to 519.
  seekTo(con_, stream_, position_);
  scenery::IoStatus status = scenery::readFully(stream_, record_.data(), length_);
  if (!status.ok) endWithIoError(con_, "Read error:", status);
  // The result points into record_, so the next readRecord() overwrites or invalidates it.
  return scenery::RecordBytes(record_.data(), length_);
}

void reportDamagedRecord(console::Console& con, const char* typeName, const SectionWalk& walk) {
  console::printFormat(con,
                       "The %s section is damaged: its record at file position %lld gives a length of %u bytes,\n"
                       "so the records after it cannot be found.\n",
                       typeName, static_cast<long long>(walk.position()), static_cast<unsigned>(walk.length()));
}

}  // namespace editor

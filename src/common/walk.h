// Walking the records of one section, shared by the dialogue and the object list.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "scenery/layout.h"

namespace common {

// A walk over the records of one section, one record at a time. It reads the
// marker and length of each record it meets, and the rest of a record only when
// readRecord asks for it; whether a record is whole is told by the file's size,
// taken once. Each read is made at the record's own position, so nothing depends
// on where the stream was left. Failed reads end the run through endWithIoError.
// A walk reads the file as it was when the walk met each byte: a record written
// back during the walk is not read again by it.
class SectionWalk {
 public:
  // No memory for the walk's buffers ends the run as a record buffer would.
  // Many walks at once may each read through a smaller window.
  SectionWalk(console::Console& con, std::FILE* stream, uint16_t sectionOffset,
              size_t windowSize = scenery::WindowedReader::WINDOW_SIZE);
  // A walk whose read errors name the file, path, that stream reads.
  SectionWalk(console::Console& con, std::FILE* stream, const std::string& path, uint16_t sectionOffset,
              size_t windowSize = scenery::WindowedReader::WINDOW_SIZE);

  // Reads the marker and length of the next record; false at the end of the
  // section (a byte other than the marker, or the end of the file). A marker
  // that the file ends after, or in the middle of the length word that
  // follows it, is a record cut off.
  bool next();

  // Reads the whole record whose header next() read. The bytes stay valid until
  // the walk moves on.
  scenery::ConstRecordBytes readRecord();

  // The first size bytes of the record whose header next() read, or all of a
  // shorter one: its fields, without reading past them where records are long.
  // The bytes stay valid until the walk moves on.
  scenery::ConstRecordBytes readHead(size_t size);

  // A copy of the record that readRecord read, for the caller to change.
  scenery::RecordBytes editableRecord();

  // Whether the record's length lets it be stepped over: a length under 3
  // would land on or inside the record again. A length word cut off by the end
  // of the file gives no such length; its record is cut off (wholeInFile).
  bool canStep() const { return lengthCut_ || length_ >= scenery::RECORD_HEADER_SIZE; }

  // Whether the record whose header next() read ends within the file; one that
  // does not is a read error once it is read.
  bool wholeInFile() const { return !lengthCut_ && position_ + static_cast<off_t>(length_) <= fileSize_; }

  // Whether the file ends before the whole of the record's length word; then
  // length() is 0.
  bool lengthCut() const { return lengthCut_; }

  // Ends the run with the read error that reading the record would meet, when
  // it runs past the end of the file; reads nothing.
  void requireWhole() const;

  // Moves on to the record that follows this one.
  void step() { position_ += length_; }

  off_t fileSize() const { return fileSize_; }
  int64_t number() const { return number_; }
  off_t position() const { return position_; }
  uint16_t length() const { return length_; }

 private:
  size_t readAhead(size_t wanted) const;

  console::Console& con_;
  std::string path_;  // named in read errors; empty: none named
  scenery::WindowedReader reader_;
  off_t position_;
  off_t fileSize_;
  // Wide enough for a section that runs to the end of a file of any size.
  int64_t number_ = 0;
  uint16_t length_ = 0;
  bool lengthCut_ = false;
  scenery::ConstRecordBytes read_;
  std::vector<uint8_t> record_;
};

// Where the file ends in the record whose header the walk read, which is not
// whole in it, for common::endWithEarlyEnd: "it is 3000 bytes long, and the
// record of 9:2 Building at offset 2990 runs to 3030".
std::string cutOffPlace(const SectionWalk& walk, int type, const char* typeName);

// Tells that the walk met a record it cannot step over.
void reportDamagedRecord(console::Console& con, const char* typeName, const SectionWalk& walk);

}  // namespace common

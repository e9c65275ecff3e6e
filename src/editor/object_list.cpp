/*
 * Prints a scenery file's objects section by section without changing the file. The section
 * directory is read into the type table first, because each section's walk starts at the offset
 * held there. For each record, the walk finds the marker and length, the whole record is read, and
 * its fields become one line of text. Failures that end the run arrive as a thrown status, which
 * is caught so that the output is still finished and an exit status returned.
 */
#include "editor/object_list.h"

#include <string>
#include <vector>

#include "editor/naming.h"
#include "editor/report.h"
#include "editor/session.h"
#include "editor/walk.h"
#include "platform/files.h"

namespace editor {
namespace {

using console::printFormat;

// One line for one object: whatever of its fields the record holds.
void printObject(console::Console& con, const scenery::ObjectTypeEntry& entry, int type, int32_t number,
                 scenery::ConstRecordBytes record) {
  // Fields that the record is too short to hold are left out, so a damaged or small object still
  // gets a line.
  std::vector<std::string> parts;
  if (auto coordinates = coordinatesText(record, entry)) parts.push_back(*coordinates);
  if (auto code = scenery::scaleCode(record, entry)) parts.push_back("ScaleCode " + std::to_string(*code));
  if (auto range = scenery::range(record)) parts.push_back("range " + std::to_string(*range));
  if (type == scenery::BUILDING_TYPE) {
    if (auto kind = scenery::buildingKind(record)) parts.push_back(buildingKindText(*kind));
  }
  if (scenery::isLibraryObject(record)) parts.push_back("library object");
  if (record.size() < scenery::requiredRecordLength(entry)) {
    parts.push_back("too short to change (" + std::to_string(record.size()) + " bytes)");
  }
  std::string line = "  object " + std::to_string(number) + ":";
  // One space follows the colon and two separate later parts, as in "object 3: range 40  library
  // object".
  for (size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? " " : "  ") + parts[i];
  printFormat(con, "%s\n", line.c_str());
}

void listSection(console::Console& con, std::FILE* stream, const scenery::ObjectTypeEntry& entry, int type) {
  printFormat(con, "\n%d: %s\n", type, entry.typeName);
  SectionWalk walk(con, stream, entry.sectionOffset);
  while (walk.next()) {
    // The next record's place depends on this one's length, so an unusable length ends this
    // section's listing; the caller goes on to the next type.
    if (!walk.canStep()) {
      printFormat(con, "  object %d: damaged: its record at file position %lld gives a length of %u bytes\n",
                  static_cast<int>(walk.number()), static_cast<long long>(walk.position()),
                  static_cast<unsigned>(walk.length()));
      return;
    }
    printObject(con, entry, type, walk.number(), walk.readRecord());
    walk.step();
  }
  // The number rises with each marker found, so 0 here means that the section held no record.
  if (walk.number() == 0) printFormat(con, "  no objects\n");
}

}  // namespace

int listObjects(console::Console& con, std::string_view name) {
  std::string path = std::string(name) + SCENERY_EXTENSION;
  int status = STATUS_DONE;
  try {
    platform::Opened opened = platform::openForReading(path.c_str());
    if (!opened.ok()) {
      reportOpenFailure(con, path.c_str(), opened);
      return console::finishOutput(con, STATUS_SYSTEM_ERROR);
    }
    // Once fdopen succeeds, the stream owns the descriptor; when it fails, the descriptor is still
    // open and has to be closed separately.
    File input(fdopen(opened.fd, "rb"));
    if (!input) {
      platform::closeFile(opened.fd);
      console::reportSystemError(con, path.c_str());
      return console::finishOutput(con, STATUS_SYSTEM_ERROR);
    }
    scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
    scenery::IoStatus read = scenery::readSectionDirectory(input.get(), table);
    if (!read.ok) endWithIoError(con, "Read error:", read);
    printFormat(con, "Objects in %s\n", path.c_str());
    for (int type = 2; type <= scenery::TYPE_COUNT; ++type) {
      if (scenery::isEditableType(type)) listSection(con, input.get(), table[static_cast<size_t>(type)], type);
    }
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  return console::finishOutput(con, status);
}

}  // namespace editor

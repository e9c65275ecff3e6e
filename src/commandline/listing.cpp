#include "commandline/listing.h"

#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/objects.h"
#include "common/run.h"
#include "common/walk.h"
#include "platform/files.h"
#include "scenery/edit_rules.h"

namespace commandline {
namespace {

using console::printFormat;
using common::SectionWalk;

// One line for one object: whatever of its fields the record holds.
void printObject(console::Console& con, const scenery::ObjectTypeEntry& entry, int type, int64_t number,
                 scenery::ConstRecordBytes record) {
  std::vector<std::string> parts;
  if (auto coordinates = common::coordinatesText(record, entry)) parts.push_back(*coordinates);
  if (auto code = scenery::scaleCode(record, entry)) parts.push_back("ScaleCode " + std::to_string(*code));
  if (auto range = scenery::range(record)) parts.push_back("range " + std::to_string(*range));
  if (type == scenery::BUILDING_TYPE) {
    if (auto kind = scenery::buildingKind(record)) parts.push_back(common::buildingKindText(*kind));
  }
  if (scenery::isLibraryObject(record)) parts.push_back("library object");
  if (record.size() < scenery::requiredRecordLength(entry)) {
    parts.push_back("too short to change (" + std::to_string(record.size()) + " bytes)");
  }
  std::string line = "  object " + std::to_string(number) + ":";
  for (size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? " " : "  ") + parts[i];
  printFormat(con, "%s\n", line.c_str());
}

void listSectionAsText(console::Console& con, std::FILE* stream, const scenery::ObjectTypeEntry& entry, int type) {
  printFormat(con, "\n%d: %s\n", type, entry.typeName);
  SectionWalk walk(con, stream, entry.sectionOffset);
  while (walk.next()) {
    if (!walk.canStep()) {
      printFormat(con, "  object %lld: damaged: its record at file position %lld gives a length of %u bytes\n",
                  static_cast<long long>(walk.number()), static_cast<long long>(walk.position()),
                  static_cast<unsigned>(walk.length()));
      return;
    }
    printObject(con, entry, type, walk.number(), walk.readRecord());
    walk.step();
  }
  if (walk.number() == 0) printFormat(con, "  no objects\n");
}

using Json = nlohmann::ordered_json;

// The fields of one listed object, in the order of the tsv columns.
constexpr const char* FIELD_NAMES[] = {"type",       "type_name", "number",     "offset", "length",
                                       "state",      "library",   "scale_code", "range",  "position_b",
                                       "position_a", "kind_code", "kind_name"};

// An object with every field null, then those that the walk knows.
Json objectHeader(const scenery::ObjectTypeEntry& entry, int type, const SectionWalk& walk, const char* state) {
  Json object;
  for (const char* name : FIELD_NAMES) object[name] = nullptr;
  object["type"] = type;
  object["type_name"] = entry.typeName;
  object["number"] = walk.number();
  object["offset"] = static_cast<int64_t>(walk.position());
  object["length"] = walk.length();
  object["state"] = state;
  return object;
}

// The fields that the record holds.
void addRecordFields(Json& object, const scenery::ObjectTypeEntry& entry, int type, scenery::ConstRecordBytes record) {
  object["library"] = scenery::isLibraryObject(record);
  if (auto code = scenery::scaleCode(record, entry)) object["scale_code"] = static_cast<int>(*code);
  if (auto range = scenery::range(record)) object["range"] = *range;
  auto a = scenery::positionA(record, entry);
  auto b = scenery::positionB(record, entry);
  // Both or neither, as the dialogue shows them.
  if (a && b) {
    object["position_b"] = console::formatFourDecimals(common::positionDisplayValue(*b));
    object["position_a"] = console::formatFourDecimals(common::positionDisplayValue(*a));
  }
  if (type != scenery::BUILDING_TYPE) return;
  if (auto kind = scenery::buildingKind(record)) {
    object["kind_code"] = static_cast<int>(*kind);
    if (const char* name = common::buildingKindName(*kind)) object["kind_name"] = name;
  }
}

std::string dumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string tsvField(const Json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return dumpJson(value);
}

// Prints objects one at a time, so that a listing of any length takes little
// memory and a listing cut short by a failed read still ends as a whole document.
// The JSON document is the library's own, its objects printed between the
// brackets of its empty array.
class ObjectPrinter {
 public:
  ObjectPrinter(console::Console& con, ListFormat format) : con_(con), format_(format) {}

  void begin(const std::string& path) {
    if (format_ == ListFormat::json) {
      std::string frame = dumpJson(Json{{"file", path}, {"objects", Json::array()}});
      size_t inside = frame.rfind("[]") + 1;
      closing_ = frame.substr(inside);
      printFormat(con_, "%s", frame.substr(0, inside).c_str());
    } else {
      std::string header;
      for (const char* name : FIELD_NAMES) header += std::string(header.empty() ? "" : "\t") + name;
      printFormat(con_, "%s\n", header.c_str());
    }
    begun_ = true;
  }

  void print(const Json& object) {
    if (format_ == ListFormat::json) {
      printFormat(con_, "%s\n%s", count_ == 0 ? "" : ",", dumpJson(object).c_str());
    } else {
      std::string line;
      for (size_t i = 0; i < std::size(FIELD_NAMES); ++i) {
        line += (i == 0 ? "" : "\t") + tsvField(object[FIELD_NAMES[i]]);
      }
      printFormat(con_, "%s\n", line.c_str());
    }
    ++count_;
  }

  // Closes the document once, however the listing ends.
  void end() {
    if (begun_ && format_ == ListFormat::json) printFormat(con_, "\n%s\n", closing_.c_str());
    begun_ = false;
  }

 private:
  console::Console& con_;
  ListFormat format_;
  std::string closing_;  // what follows the objects
  bool begun_ = false;
  size_t count_ = 0;
};

// Lists one section for programs; returns false when a record runs past the
// end of the file, which ends its section.
bool listSectionForPrograms(ObjectPrinter& printer, console::Console& con, std::FILE* stream,
                            const scenery::ObjectTypeEntry& entry, int type) {
  SectionWalk walk(con, stream, entry.sectionOffset);
  while (walk.next()) {
    if (!walk.canStep()) {
      printer.print(objectHeader(entry, type, walk, "damaged"));
      return true;
    }
    if (!walk.wholeInFile()) {
      printer.print(objectHeader(entry, type, walk, "cut_off"));
      return false;
    }
    scenery::ConstRecordBytes record = walk.readRecord();
    bool tooShort = scenery::editRefusal(record, entry) == scenery::EditRefusal::tooShort;
    Json object = objectHeader(entry, type, walk, tooShort ? "too_short" : "ok");
    addRecordFields(object, entry, type, record);
    printer.print(object);
    walk.step();
  }
  return true;
}

int listFile(console::Console& con, const std::string& path, ListFormat format, ObjectPrinter& printer) {
  platform::Opened opened = platform::openForReading(path.c_str());
  if (!opened.ok()) {
    common::reportOpenFailure(con, path.c_str(), opened);
    return common::STATUS_SYSTEM_ERROR;
  }
  common::File input(fdopen(opened.fd, "rb"));
  if (!input) {
    platform::closeFile(opened.fd);
    console::reportSystemError(con, path.c_str());
    return common::STATUS_SYSTEM_ERROR;
  }
  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  scenery::IoStatus read = scenery::readSectionDirectory(input.get(), table);
  if (!read.ok) common::endWithIoError(con, "Read error:", read);
  if (format == ListFormat::text) {
    printFormat(con, "Objects in %s\n", path.c_str());
    for (int type = 2; type <= scenery::TYPE_COUNT; ++type) {
      if (scenery::isEditableType(type)) listSectionAsText(con, input.get(), table[static_cast<size_t>(type)], type);
    }
    return common::STATUS_DONE;
  }
  printer.begin(path);
  bool whole = true;
  for (int type = 2; type <= scenery::TYPE_COUNT; ++type) {
    if (!scenery::isEditableType(type)) continue;
    whole = listSectionForPrograms(printer, con, input.get(), table[static_cast<size_t>(type)], type) && whole;
  }
  if (!whole) {
    printer.end();
    common::endWithIoError(con, "Read error:", {false, 0});
  }
  return common::STATUS_DONE;
}

}  // namespace

int listObjects(console::Console& con, const std::string& path, ListFormat format) {
  ObjectPrinter printer(con, format);
  int status = common::STATUS_DONE;
  try {
    try {
      status = listFile(con, path, format, printer);
      printer.end();
    } catch (const std::bad_alloc&) {
      common::endWithNoMemory(con);
    }
  } catch (const common::ProgramEnd& end) {
    // Out of memory ends the dialogue normally, but this listing is cut short.
    status = end.status == common::STATUS_NO_MEMORY ? common::STATUS_SYSTEM_ERROR : end.status;
    printer.end();
  }
  return console::finishOutput(con, status);
}

}  // namespace commandline

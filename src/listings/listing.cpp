#include "listings/listing.h"

#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/form_status.h"
#include "common/listed_fields.h"
#include "common/objects.h"
#include "common/run.h"
#include "common/selected_records.h"
#include "common/utf8.h"
#include "listings/scenery_file.h"
#include "pictures/map.h"
#include "platform/files.h"
#include "scenery/edit_rules.h"

namespace listings {
namespace {

using common::ListedRecord;
using common::RecordState;
using common::RecordVisitor;
using common::SectionWalk;
using common::walkSelection;
using console::printFormat;

// The text listing's words for a record after "object N:": its coordinates,
// then the rest of its words.
std::string objectText(const scenery::ObjectTypeEntry& entry, int type, scenery::ConstRecordBytes record) {
  std::string details = common::objectDetailsText(entry, type, record);
  auto coordinates = common::coordinatesText(record, entry);
  if (!coordinates) return details;
  return details.empty() ? *coordinates : *coordinates + "  " + details;
}

class TextListing : public RecordVisitor {
 public:
  TextListing(console::Console& con, const std::string& path) : con_(con), path_(path) {}
  void beginSection(int type, const scenery::ObjectTypeEntry& entry) override {
    printFormat(con_, "\n%d: %s\n", type, entry.typeName);
  }
  void visit(const ListedRecord& listed) override {
    const SectionWalk& walk = listed.walk;
    if (listed.state == RecordState::damaged) {
      printFormat(con_, "  object %lld: damaged: its record at file position %lld gives a length of %u bytes\n",
                  static_cast<long long>(walk.number()), static_cast<long long>(walk.position()),
                  static_cast<unsigned>(walk.length()));
      return;
    }
    // The text listing ends at a cut-off record, as the dialogue would.
    if (listed.state == RecordState::cutOff) {
      common::endWithEarlyEnd(con_, path_, common::cutOffPlace(walk, listed.type, listed.entry.typeName));
    }
    std::string text = objectText(listed.entry, listed.type, listed.record);
    printFormat(con_, "  object %lld:%s%s\n", static_cast<long long>(walk.number()), text.empty() ? "" : " ",
                text.c_str());
  }
  void endSection(int, int64_t listed) override {
    if (listed == 0) printFormat(con_, "  no objects\n");
  }

 private:
  console::Console& con_;
  const std::string& path_;
};

using Json = nlohmann::ordered_json;

constexpr auto& FIELD_NAMES = common::LISTED_FIELDS;

const char* stateName(RecordState state) {
  switch (state) {
    case RecordState::ok:
      return "ok";
    case RecordState::tooShort:
      return "too_short";
    case RecordState::damaged:
      return "damaged";
    case RecordState::cutOff:
      return "cut_off";
  }
  return "";
}

// An object with every field null, then those that the walk and the record give.
Json objectFields(const ListedRecord& listed) {
  Json object;
  for (const char* name : FIELD_NAMES) object[name] = nullptr;
  object["type"] = listed.type;
  object["type_name"] = listed.entry.typeName;
  object["number"] = listed.walk.number();
  object["offset"] = static_cast<int64_t>(listed.walk.position());
  if (!listed.walk.lengthCut()) object["length"] = listed.walk.length();
  object["state"] = stateName(listed.state);
  if (listed.state == RecordState::damaged || listed.state == RecordState::cutOff) return object;
  scenery::ConstRecordBytes record = listed.record;
  const scenery::ObjectTypeEntry& entry = listed.entry;
  object["library"] = scenery::isLibraryObject(record);
  if (auto code = scenery::scaleCode(record, entry)) object["scale_code"] = static_cast<int>(*code);
  if (auto range = scenery::range(record)) {
    object["range"] = *range;
    object["range_nm"] = common::rangeMiles(*range);
  }
  auto a = scenery::positionA(record, entry);
  auto b = scenery::positionB(record, entry);
  // Both or neither, as the dialogue shows them.
  if (a && b) {
    object["position_b"] = console::formatFourDecimals(common::positionDisplayValue(*b));
    object["position_a"] = console::formatFourDecimals(common::positionDisplayValue(*a));
    object["position_a_raw"] = *a;
    object["position_b_raw"] = *b;
  }
  if (listed.type != scenery::BUILDING_TYPE) return object;
  if (auto kind = scenery::buildingKind(record)) {
    object["kind_code"] = static_cast<int>(*kind);
    if (const char* name = common::buildingKindName(*kind)) object["kind_name"] = name;
  }
  return object;
}

std::string dumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A field as its tsv column shows it; the miles with two decimals always, as
// the text listing shows them.
std::string tsvField(const Json& object, const char* name) {
  const Json& value = object[name];
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (std::string_view(name) == "range_nm") return common::rangeMilesText(object["range"].get<uint16_t>());
  return dumpJson(value);
}

// Prints objects one at a time, so that a listing of any length takes little
// memory and a listing cut short by a failed read still ends as a whole document.
// The JSON document is the library's own, its objects printed between the
// brackets of its empty array.
class ObjectPrinter : public RecordVisitor {
 public:
  ObjectPrinter(console::Console& con, ListFormat format) : con_(con), format_(format) {}

  void begin(const std::string& path) {
    if (format_ == ListFormat::json) {
      Json document{{common::LISTING_FILE_KEY, path}};
      if (!common::isUtf8(path)) document[common::LISTING_FILE_HEX_KEY] = common::hexBytes(path);
      document[common::LISTING_OBJECTS_KEY] = Json::array();
      std::string frame = dumpJson(document);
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

  void visit(const ListedRecord& listed) override {
    Json object = objectFields(listed);
    if (format_ == ListFormat::json) {
      printFormat(con_, "%s\n%s", count_ == 0 ? "" : ",", dumpJson(object).c_str());
    } else {
      std::string line;
      for (size_t i = 0; i < std::size(FIELD_NAMES); ++i) {
        line += (i == 0 ? "" : "\t") + tsvField(object, FIELD_NAMES[i]);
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

// Refuses, before anything is printed, a selection that names a number past
// the end of its section or past a damaged record, as the edits do. Reads the
// records' headers only.
void checkSelection(console::Console& con, std::FILE* stream, const ListRequest& request,
                    const scenery::ObjectTypeTable& table) {
  for (int type = 2; type <= scenery::TYPE_COUNT; ++type) {
    const std::vector<common::NumberRange>& ranges = request.selection.ranges[static_cast<size_t>(type)];
    int64_t last = 0;
    for (const common::NumberRange& range : ranges) {
      if (!range.every) last = std::max(last, range.last);
    }
    if (last == 0) continue;
    const scenery::ObjectTypeEntry& entry = table[static_cast<size_t>(type)];
    SectionWalk walk(con, stream, request.path, entry.sectionOffset);
    bool ended = false;
    while (walk.number() < last && walk.next()) {
      if (!walk.canStep()) {
        if (walk.number() < last) {
          common::refuseDamaged(con, entry.typeName, walk);
        }
        break;
      }
      // The listing itself tells of a record cut off by the end of the file.
      if (!walk.wholeInFile()) {
        ended = true;
        break;
      }
      walk.step();
    }
    if (ended) continue;
    std::string why = common::missingObjectRefusal(ranges, walk.number(), entry.typeName, request.path);
    if (!why.empty()) common::refuse(con, why);
  }
}

// For a walk that only looks for where a file ends.
class NoRecords : public RecordVisitor {
 public:
  void visit(const ListedRecord&) override {}
};

int listFile(console::Console& con, const ListRequest& request, ObjectPrinter& printer) {
  const std::string& path = request.path;
  SceneryFile file;
  if (!openSceneryFile(con, path, file)) return common::STATUS_SYSTEM_ERROR;
  std::FILE* input = file.stream.get();
  const scenery::ObjectTypeTable& table = file.table;
  checkSelection(con, input, request, table);
  bool whole = true;
  std::string cutOff;  // where the file ends, where the listing's own walk met it
  switch (request.format) {
    case ListFormat::text: {
      printFormat(con, "Objects in %s\n", path.c_str());
      TextListing listing(con, path);
      whole = walkSelection(con, input, path, table, request.selection, listing, &cutOff);
      break;
    }
    case ListFormat::svg:
      whole = pictures::writeMap(con, input, path, table, request.selection);
      break;
    case ListFormat::html:
      whole = pictures::writeMapPage(con, input, path, table, request.selection);
      break;
    case ListFormat::tsv:
    case ListFormat::json:
      printer.begin(path);
      whole = walkSelection(con, input, path, table, request.selection, printer, &cutOff);
      printer.end();
      break;
  }
  if (!whole) {
    // The maps draw by walks of their own: one more walk finds where the
    // file ends.
    NoRecords none;
    if (cutOff.empty()) walkSelection(con, input, path, table, request.selection, none, &cutOff);
    if (cutOff.empty()) cutOff = common::fileLengthText(file.size);
    common::endWithEarlyEnd(con, path, cutOff);
  }
  return common::STATUS_DONE;
}

}  // namespace

int listObjects(console::Console& con, const ListRequest& request) {
  ObjectPrinter printer(con, request.format);
  return common::runForm(
      con,
      [&] {
        int status = listFile(con, request, printer);
        printer.end();
        return status;
      },
      [&] { printer.end(); });
}

}  // namespace listings

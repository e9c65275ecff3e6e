// The map as one HTML page: the objects' data, written object by object from
// a second walk, and the page's own style and script (map_page.css and
// map_page.js, built into the program). The script gets the edit rules as
// data, so that the plan it makes holds what the command line would write.
#include <nlohmann/json.hpp>
#include <string>

#include "common/objects.h"
#include "common/selected_records.h"
#include "pictures/map.h"
#include "pictures/map_layout.h"
#include "platform/shell.h"
#include "scenery/edit_rules.h"

namespace pictures {

// map_page_assets.cpp, made by CMake from the files beside this one.
extern const char MAP_PAGE_STYLE[];
extern const char MAP_PAGE_SCRIPT[];

namespace {

using console::printFormat;
using Json = nlohmann::ordered_json;

// JSON that can stand inside a script element, whatever its strings hold: no
// "<" at all, so that nothing in it can end the script, open a comment or
// start another script. A "<" stands only inside strings, where "\u003c" reads
// the same.
std::string scriptJson(const Json& value) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

Json factorTable(std::span<const scenery::FactorCode> factors) {
  Json table = Json::array();
  for (const scenery::FactorCode& f : factors) table.push_back({f.factor, f.scaleCode});
  return table;
}

// What the page needs before the objects: the file, the frame, the looks, and
// the edit rules as tables.
Json pageHeader(const std::string& path, const MapCollector& collector, MapBounds bounds, const MapNotes* notes) {
  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  Json types = Json::object();
  for (int type : common::EDITABLE_TYPES) {
    const TypeLook& look = TYPE_LOOKS[static_cast<size_t>(type)];
    types[std::to_string(type)] = {{"name", table[static_cast<size_t>(type)].typeName},
                                   {"colour", look.colour},
                                   {"path", look.path},
                                   {"count", collector.perType[static_cast<size_t>(type)]}};
  }
  Json radius = Json::array();
  for (int code = 0; code <= LARGEST_SIZE; ++code) radius.push_back(markRadius(code));
  // The range word for each whole number of miles, as --range converts it.
  Json ranges = Json::array();
  for (int miles = 0; miles <= scenery::MAX_RANGE_MILES; ++miles) {
    ranges.push_back(miles == 0 ? 0 : scenery::rangeValue(static_cast<int16_t>(miles)));
  }
  bool framed = bounds.a0 <= bounds.a1 && bounds.b0 <= bounds.b1;
  Json header = {
      {"file", path},
      {"argument", platform::commandArgument(path)},  // the file in the commands the page shows
      {"bounds", framed ? Json{bounds.a0, bounds.a1, bounds.b0, bounds.b1} : Json(nullptr)},
      {"types", types},
      {"radius", radius},
      {"largestWholeCount", LARGEST_WHOLE_COUNT},
      {"rules",
       {{"enlarge", factorTable(scenery::enlargeFactors())},
        {"reduce", factorTable(scenery::reduceFactors())},
        {"maxMiles", scenery::MAX_RANGE_MILES},
        {"ranges", ranges}}},
      {"notDrawn",
       {{"tooShort", collector.noCoordinates}, {"damaged", collector.damaged}, {"cutOff", collector.cutOff}}},
      {"old", notes ? Json(notes->oldPath) : Json(nullptr)},
  };
  Json removed = Json::array();
  if (notes) {
    for (const MapNote& note : notes->notes) {
      if (note.kind != MapNote::Kind::removed || !note.placed) continue;
      removed.push_back({note.type, note.number,
                         Json::parse(console::formatFourDecimals(common::positionDisplayValue(note.a))),
                         Json::parse(console::formatFourDecimals(common::positionDisplayValue(note.b))), note.text});
    }
  }
  header["removed"] = removed;
  return header;
}

// Why an object cannot be changed, as the page tells it: 0 it can, 1 too
// short, 2 a library object.
int refusalCode(const common::ListedRecord& listed) {
  switch (scenery::editRefusal(listed.record, listed.entry)) {
    case scenery::EditRefusal::none:
      return 0;
    case scenery::EditRefusal::tooShort:
      return 1;
    case scenery::EditRefusal::libraryObject:
      return 2;
  }
  return 0;
}

class PageWriter : public common::RecordVisitor {
 public:
  PageWriter(console::Console& con, const MapNotes* notes) : con_(con), notes_(notes) {}

  void begin(const std::string& path, const Json& header) {
    printFormat(con_,
                "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                "<title>Objects in %s</title>\n<style>\n%s</style>\n</head>\n<body>\n"
                "<script>\nwindow.SC1MAP_DATA = %s;\nSC1MAP_DATA.objects = [\n",
                xmlText(path).c_str(), MAP_PAGE_STYLE, scriptJson(header).c_str());
    begun_ = true;
  }

  // One object: [type, number, offset, A, B, ScaleCode, range, refusal,
  // words, position A and B as stored, building kind, note kind (0 none,
  // 1 changed, 2 new), note].
  void visit(const common::ListedRecord& listed) override {
    double a = 0, b = 0;
    if (!positionOf(listed, a, b)) return;
    auto code = scenery::scaleCode(listed.record, listed.entry);
    auto range = scenery::range(listed.record);
    auto kind = listed.type == scenery::BUILDING_TYPE ? scenery::buildingKind(listed.record) : std::nullopt;
    Json object = {listed.type,
                   listed.walk.number(),
                   static_cast<int64_t>(listed.walk.position()),
                   Json::parse(console::formatFourDecimals(a)),
                   Json::parse(console::formatFourDecimals(b)),
                   code ? Json(*code) : Json(nullptr),
                   range ? Json(*range) : Json(nullptr),
                   refusalCode(listed),
                   mapObjectText(listed),
                   *scenery::positionA(listed.record, listed.entry),  // both there, as positionOf found
                   *scenery::positionB(listed.record, listed.entry),
                   kind ? Json(*kind) : Json(nullptr)};
    if (const MapNote* note = notes_ ? notes_->find(listed.type, listed.walk.number()) : nullptr) {
      object.push_back(note->kind == MapNote::Kind::added ? 2 : 1);
      object.push_back(note->text);
    }
    printFormat(con_, "%s,\n", scriptJson(object).c_str());
  }

  // Closes the data and adds the script once, however the walk ends.
  void end() {
    if (!begun_) return;
    begun_ = false;
    printFormat(con_, "];\n</script>\n<script>\n%s</script>\n</body>\n</html>\n", MAP_PAGE_SCRIPT);
  }

 private:
  console::Console& con_;
  const MapNotes* notes_;
  bool begun_ = false;
};

}  // namespace

bool writeMapPage(console::Console& con, std::FILE* stream, const std::string& path,
                  const scenery::ObjectTypeTable& table, const common::Selection& selection, const MapNotes* notes) {
  MapCollector collector;
  bool whole = common::walkSelection(con, stream, path, table, selection, collector);
  MapBounds bounds = fitMap(collector.placed, selection);
  holdRemoved(bounds, notes);
  Json header = pageHeader(path, collector, bounds, notes);
  header["drawOrder"] = drawingOrder(collector.placed, bounds);
  collector.placed = {};  // the page places its marks itself
  PageWriter writer(con, notes);
  try {
    writer.begin(path, header);
    whole = common::walkSelection(con, stream, path, table, selection, writer) && whole;
  } catch (...) {
    writer.end();
    throw;
  }
  writer.end();
  return whole;
}

}  // namespace pictures

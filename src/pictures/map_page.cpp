// The map as one HTML page: the objects' data, written object by object from
// a second walk (what each mark needs as little-endian arrays in base64, in a
// script of their own, which the page decodes at once; the rest as one line of
// JSON an object in an element of text the browser does not run, read only to
// show an object), and the page's own style and script (map_page.css and
// map_page.js, built into the program). The script gets the edit rules as data, so that the plan
// it makes holds what the command line would write.
#include <bit>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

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

// Bytes as base64, whose letters need no escape in a script.
std::string base64(const std::string& bytes) {
  static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t at = 0; at < bytes.size(); at += 3) {
    uint32_t word = static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 16;
    size_t left = bytes.size() - at;
    if (left > 1) word |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
    if (left > 2) word |= static_cast<uint8_t>(bytes[at + 2]);
    out += LETTERS[(word >> 18) & 63];
    out += LETTERS[(word >> 12) & 63];
    out += left > 1 ? LETTERS[(word >> 6) & 63] : '=';
    out += left > 2 ? LETTERS[word & 63] : '=';
  }
  return out;
}

// A value's bytes appended little-endian, whatever the machine's order.
template <typename Value>
void appendLittleEndian(std::string& column, Value value) {
  using Word =
      std::conditional_t<sizeof(Value) == 8, uint64_t, std::conditional_t<sizeof(Value) == 4, uint32_t, uint8_t>>;
  auto word = std::bit_cast<Word>(value);
  for (size_t i = 0; i < sizeof(Word); ++i) column += static_cast<char>((word >> (8 * i)) & 0xFF);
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
                "<script>\nwindow.SC1MAP_DATA = %s;\n</script>\n<script type=\"text/plain\" id=\"rows\">",
                xmlText(path).c_str(), MAP_PAGE_STYLE, scriptJson(header).c_str());
    begun_ = true;
  }

  // One object: in the arrays its type, number, A, B, ScaleCode (-1 for
  // none, above 127 as 127: the page sizes marks by it alone), the first
  // object at its place, refusal and note kind (0 none, 1 changed, 2 new); in its
  // row [offset, range, words, building kind, position A and B as stored, note], a line of the rows'
  // element.
  void visit(const common::ListedRecord& listed) override {
    double a = 0, b = 0;
    if (!positionOf(listed, a, b)) return;
    auto code = scenery::scaleCode(listed.record, listed.entry);
    auto range = scenery::range(listed.record);
    auto kind = listed.type == scenery::BUILDING_TYPE ? scenery::buildingKind(listed.record) : std::nullopt;
    Json row = {static_cast<int64_t>(listed.walk.position()),
                range ? Json(*range) : Json(nullptr),
                mapObjectText(listed),
                kind ? Json(*kind) : Json(nullptr),
                *scenery::positionA(listed.record, listed.entry),  // both there, as positionOf found
                *scenery::positionB(listed.record, listed.entry)};
    uint8_t noteKind = 0;
    if (const MapNote* note = notes_ ? notes_->find(listed.type, listed.walk.number()) : nullptr) {
      noteKind = note->kind == MapNote::Kind::added ? 2 : 1;
      row.push_back(note->text);
    }
    appendLittleEndian(type_, static_cast<uint8_t>(listed.type));
    appendLittleEndian(number_, static_cast<int32_t>(listed.walk.number()));
    double shownA = std::stod(console::formatFourDecimals(a)), shownB = std::stod(console::formatFourDecimals(b));
    appendLittleEndian(a_, shownA);
    appendLittleEndian(b_, shownB);
    // The first object at this place, as shown, by which the page makes one mark of them.
    auto key = std::bit_cast<uint64_t>(shownA) * 0x9E3779B97F4A7C15u ^ std::bit_cast<uint64_t>(shownB);
    auto first = firstAt_.try_emplace(key, Place{shownA, shownB, static_cast<int32_t>(count_)}).first;
    bool same = first->second.a == shownA && first->second.b == shownB;
    appendLittleEndian(place_, same ? first->second.first : static_cast<int32_t>(count_));
    appendLittleEndian(code_, static_cast<int8_t>(code ? std::min<int>(*code, 127) : -1));
    appendLittleEndian(refusal_, static_cast<uint8_t>(refusalCode(listed)));
    appendLittleEndian(note_, noteKind);
    ++count_;
    // The row as a line of the rows' element, which the browser reads as text
    // without parsing it as script: it holds no "<" and no line end.
    printFormat(con_, "%s\n", scriptJson(row).c_str());
  }

  // Closes the data and adds the script once, however the walk ends.
  void end() {
    if (!begun_) return;
    begun_ = false;
    Json columns = {
        {"count", count_},        {"type", base64(type_)}, {"number", base64(number_)},   {"a", base64(a_)},
        {"b", base64(b_)},        {"code", base64(code_)}, {"refusal", base64(refusal_)}, {"note", base64(note_)},
        {"place", base64(place_)}};
    // The arrays in a script of their own, which takes itself out of the
    // page: the browser keeps a script's text as long as a function made by it
    // lives, and the page's functions live as long as the page.
    printFormat(con_,
                "</script>\n<script>\nSC1MAP_DATA.columns = %s;\ndocument.currentScript.remove();\n</script>\n"
                "<script>\n%s</script>\n</body>\n</html>\n",
                scriptJson(columns).c_str(), MAP_PAGE_SCRIPT);
  }

 private:
  console::Console& con_;
  const MapNotes* notes_;
  bool begun_ = false;
  int64_t count_ = 0;
  std::string type_, number_, a_, b_, code_, refusal_, note_, place_;  // the arrays, little-endian
  struct Place {
    double a, b;
    int32_t first;
  };
  std::unordered_map<uint64_t, Place> firstAt_;  // where two places share a key, the second stays apart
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

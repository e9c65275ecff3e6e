#include "edits/place_match.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/form_status.h"
#include "common/objects.h"
#include "common/walk.h"
#include "edits/edit_changes.h"
#include "plans/entries.h"
#include "scenery/layout.h"

namespace edits {
namespace {

using plans::PlaceRow;

// Marks the row at each record's place in one section: the first object
// found names it; another makes it ambiguous.
void findInSection(console::Console& con, std::FILE* stream, const EditRequest& request,
                   const scenery::ObjectTypeEntry& entry, int type) {
  common::SectionWalk walk(con, stream, request.inputPath, entry.sectionOffset);
  size_t head = scenery::requiredRecordLength(entry);
  // A record that cannot be stepped over ends what can be found; one cut off
  // by the end of the file, the file. The edit refuses either where it
  // reaches it.
  for (; walk.next() && walk.canStep() && walk.wholeInFile(); walk.step()) {
    scenery::ConstRecordBytes record = walk.readHead(head);
    auto a = scenery::positionA(record, entry);
    auto b = scenery::positionB(record, entry);
    if (!a || !b) continue;
    std::optional<int8_t> kind = type == scenery::BUILDING_TYPE ? scenery::buildingKind(record) : std::nullopt;
    PlaceRow* row = request.places->at(type, *a, *b, kind);
    if (row == nullptr) continue;
    if (row->found == 0) {
      row->entry.number = walk.number();
      row->entry.offset = static_cast<int64_t>(walk.position());
    }
    if (row->found < UINT32_MAX) ++row->found;
  }
}

std::string leftOutText(const PlaceRow& row, const scenery::ObjectTypeTable& table, const std::string& path) {
  const char* typeName = table[row.entry.type].typeName;
  std::string place = plans::placeText(row, typeName);
  if (row.found == 0) return row.entry.where() + ": not found: no " + place + " in " + path + "; the row is left out";
  return row.entry.where() + ": ambiguous: " + std::to_string(row.found) + " objects are " + place + " in " + path +
         " (the first " + objectName(table, row.entry.type, row.entry.number) + "); the row is left out";
}

}  // namespace

EditRequest findByPlace(console::Console& con, int inputFd, const EditRequest& request) {
  common::File stream = openStream(con, inputFd, request.inputPath);
  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  scenery::IoStatus read = scenery::readSectionDirectory(stream.get(), table);
  if (!read.ok) common::endWithIoError(con, request.inputPath, "Read error:", read);
  std::vector<PlaceRow>& rows = request.places->rows();
  for (PlaceRow& row : rows) row.found = 0;
  for (int type : common::EDITABLE_TYPES) {
    bool wanted = std::any_of(rows.begin(), rows.end(), [&](const PlaceRow& row) { return row.entry.type == type; });
    if (wanted) findInSection(con, stream.get(), request, table[static_cast<size_t>(type)], type);
  }
  EditRequest found = request;
  // Each place names one object, so no object is met twice; Entries sorts them.
  plans::Entries entries;
  for (const PlaceRow& row : rows) {
    if (row.found == 1) entries.add(row.entry);
  }
  found.plan = entries.take();
  if (found.plan.empty()) {
    reportLeftOut(con, request);
    common::refuse(con, "nothing to apply: no row of the plan finds its object in " + request.inputPath);
  }
  plans::selectEntries(found.plan, found.selection);
  return found;
}

size_t rowsApplied(const plans::Places& places) {
  const std::vector<PlaceRow>& rows = places.rows();
  return static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const PlaceRow& r) { return r.found == 1; }));
}

size_t rowsLeftOut(const plans::Places& places) { return places.rows().size() - rowsApplied(places); }

void reportLeftOut(console::Console& con, const EditRequest& request) {
  if (request.places == nullptr) return;
  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  for (const PlaceRow& row : request.places->rows()) {
    if (row.found != 1) console::reportProblem(con, leftOutText(row, table, request.inputPath));
  }
}

std::string leftOutMembers(const EditRequest& request) {
  using Json = nlohmann::ordered_json;
  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  Json leftOut = Json::array();
  for (const PlaceRow& row : request.places->rows()) {
    if (row.found == 1) continue;
    Json item{{"line", row.entry.line},
              {"type", row.entry.type},
              {"type_name", table[row.entry.type].typeName},
              {"position_a_raw", row.positionA},
              {"position_b_raw", row.positionB},
              {"kind_code", row.hasKind ? Json(row.kind) : Json(nullptr)},
              {"reason", row.found == 0 ? "not_found" : "ambiguous"},
              {"objects", row.found},
              {"message", leftOutText(row, table, request.inputPath)}};
    leftOut.push_back(std::move(item));
  }
  Json members{{"left_out", std::move(leftOut)},
               {"rows_applied", rowsApplied(*request.places)},
               {"rows_left_out", rowsLeftOut(*request.places)}};
  std::string text = members.dump(-1, ' ', false, Json::error_handler_t::replace);
  return text.substr(1, text.size() - 2);
}

}  // namespace edits

#include "commandline/edit_report.h"

#include <nlohmann/json.hpp>

#include "common/objects.h"
#include "common/utf8.h"

namespace commandline {

std::string objectName(const scenery::ObjectTypeTable& table, int type, int64_t number) {
  return std::to_string(type) + ":" + std::to_string(number) + " " + table[static_cast<size_t>(type)].typeName;
}

// Any reason other than libraryObject is worded as a record that is too short.
std::string skipReason(const Skip& skip) {
  return skip.why == scenery::EditRefusal::libraryObject ? std::string("a library object, which is never changed")
                                                         : common::tooShortReason(skip.length);
}

void printJsonReport(console::Console& con, const ReportFiles& files, const scenery::ObjectTypeTable& table,
                     const EditChanges& edit) {
  using Json = nlohmann::ordered_json;
  Json changes = Json::array();
  for (const Change& change : edit.changes) {
    changes.push_back({{"type", change.type},
                       {"type_name", table[change.type].typeName},
                       {"number", change.number},
                       {"offset", static_cast<int64_t>(change.position)},
                       {"old_scale_code", change.oldScaleCode},
                       {"new_scale_code", change.newScaleCode},
                       {"old_range", change.oldRange},
                       {"new_range", change.newRange.value_or(change.oldRange)}});
  }
  Json skips = Json::array();
  for (const Skip& skip : edit.skips) {
    skips.push_back({{"type", skip.type},
                     {"type_name", table[static_cast<size_t>(skip.type)].typeName},
                     {"number", skip.number},
                     {"offset", static_cast<int64_t>(skip.position)},
                     {"reason", skip.why == scenery::EditRefusal::libraryObject ? "library" : "too_short"},
                     {"message", skipReason(skip)}});
  }
  // A name that is no UTF-8 shows its bytes beside the text the document can hold.
  Json report = {{"input", files.input}};
  if (!common::isUtf8(files.input)) report["input_hex"] = common::hexBytes(files.input);
  report["output"] = files.output;
  if (!common::isUtf8(files.output)) report["output_hex"] = common::hexBytes(files.output);
  report.update({{"written", !files.dryRun},
                 {"dry_run", files.dryRun},
                 {"changed", edit.changes.size()},
                 {"skipped", edit.skips.size()},
                 {"changes", std::move(changes)},
                 {"skips", std::move(skips)}});
  std::string text = report.dump(-1, ' ', false, Json::error_handler_t::replace);
  console::printFormat(con, "%s\n", text.c_str());
}

}  // namespace commandline

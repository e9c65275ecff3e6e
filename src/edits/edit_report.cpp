#include "edits/edit_report.h"

#include <nlohmann/json.hpp>

#include "common/objects.h"
#include "common/utf8.h"

namespace commandline {

std::string objectName(const scenery::ObjectTypeTable& table, int type, int64_t number) {
  return std::to_string(type) + ":" + std::to_string(number) + " " + table[static_cast<size_t>(type)].typeName;
}

std::string skipReason(const Skip& skip) {
  return skip.why == scenery::EditRefusal::libraryObject ? std::string("a library object, which is never changed")
                                                         : common::tooShortReason(skip.length);
}

namespace {

using Json = nlohmann::ordered_json;

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A name as a JSON string, its bytes beside it where they are no UTF-8.
std::string nameMembers(const char* key, const std::string& name) {
  std::string text = dump(key) + ":" + dump(name);
  if (!common::isUtf8(name)) text += "," + dump(std::string(key) + "_hex") + ":" + dump(common::hexBytes(name));
  return text;
}

}  // namespace

JsonReport::JsonReport(console::Console& con, const ReportFiles& files, const scenery::ObjectTypeTable& table)
    : con_(con), files_(files), table_(table) {
  std::string start =
      "{" + nameMembers("input", files.input) + "," + nameMembers("output", files.output) + ",\"changes\":[";
  console::print(con, start.c_str());
}

void JsonReport::change(const Change& change) {
  console::printFormat(con_,
                       "%s{\"type\":%u,\"type_name\":%s,\"number\":%lld,\"offset\":%lld,\"old_scale_code\":%u,"
                       "\"new_scale_code\":%u,\"old_range\":%u,\"new_range\":%u}",
                       first_ ? "" : ",", static_cast<unsigned>(change.type),
                       dump(table_[change.type].typeName).c_str(), static_cast<long long>(change.number),
                       static_cast<long long>(change.position), static_cast<unsigned>(change.oldScaleCode),
                       static_cast<unsigned>(change.newScaleCode), static_cast<unsigned>(change.oldRange),
                       static_cast<unsigned>(change.newRange.value_or(change.oldRange)));
  first_ = false;
}

void JsonReport::skip(const Skip& skip) {
  if (!inSkips_) {
    console::print(con_, "],\"skips\":[");
    inSkips_ = true;
    first_ = true;
  }
  const char* reason = skip.why == scenery::EditRefusal::libraryObject ? "library" : "too_short";
  console::printFormat(con_,
                       "%s{\"type\":%d,\"type_name\":%s,\"number\":%lld,\"offset\":%lld,\"reason\":\"%s\","
                       "\"message\":%s}",
                       first_ ? "" : ",", skip.type, dump(table_[static_cast<size_t>(skip.type)].typeName).c_str(),
                       static_cast<long long>(skip.number), static_cast<long long>(skip.position), reason,
                       dump(skipReason(skip)).c_str());
  first_ = false;
}

void JsonReport::finish(size_t changed, size_t skipped) {
  if (!inSkips_) console::print(con_, "],\"skips\":[");
  const char* written = files_.dryRun ? "false" : "true";
  const char* dryRun = files_.dryRun ? "true" : "false";
  console::printFormat(con_, "],\"written\":%s,\"dry_run\":%s,\"changed\":%zu,\"skipped\":%zu}\n", written, dryRun,
                       changed, skipped);
}

}  // namespace commandline

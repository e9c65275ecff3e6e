#include "edits/edit_report.h"

#include <nlohmann/json.hpp>

#include "common/form_status.h"
#include "common/objects.h"
#include "common/run.h"
#include "common/selection.h"
#include "common/utf8.h"
#include "edits/place_match.h"

namespace edits {
namespace {

using common::refuse;
using Json = nlohmann::ordered_json;

// Why an object is skipped, without a full stop.
std::string skipReason(const Skip& skip) {
  return skip.why == scenery::EditRefusal::libraryObject ? std::string("a library object, which is never changed")
                                                         : common::tooShortReason(skip.length);
}

std::string dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A name as a JSON string, its bytes beside it where they are no UTF-8.
std::string nameMembers(const char* key, const std::string& name) {
  std::string text = dump(key) + ":" + dump(name);
  if (!common::isUtf8(name)) text += "," + dump(std::string(key) + "_hex") + ":" + dump(common::hexBytes(name));
  return text;
}

// The report as one JSON document on standard output, written as it goes:
// the files, the changes, the skips, then whether it was written and the counts.
class JsonReport {
 public:
  // Writes the document's start.
  JsonReport(console::Console& con, const EditRequest& request, const scenery::ObjectTypeTable& table)
      : con_(con), request_(request), table_(table) {
    std::string start = "{" + nameMembers("input", request.inputPath) + "," +
                        nameMembers("output", request.outputPath) + ",\"changes\":[";
    console::print(con, start.c_str());
  }

  void change(const Change& change) {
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

  void skip(const Skip& skip) {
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

  // Writes the rest of the document.
  void finish(size_t changed, size_t skipped) {
    if (!inSkips_) console::print(con_, "],\"skips\":[");
    const char* written = request_.dryRun ? "false" : "true";
    const char* dryRun = request_.dryRun ? "true" : "false";
    // A plan by place tells its rows left out, and its counts of rows.
    std::string byPlace = request_.places != nullptr ? "," + leftOutMembers(request_) : "";
    console::printFormat(con_, "],\"written\":%s,\"dry_run\":%s,\"changed\":%zu,\"skipped\":%zu%s}\n", written, dryRun,
                         changed, skipped, byPlace.c_str());
  }

 private:
  console::Console& con_;
  const EditRequest& request_;
  const scenery::ObjectTypeTable& table_;
  bool inSkips_ = false;
  bool first_ = true;  // of its list
};

// An enlargement that gives a smaller ScaleCode than the object had, or a
// reduction a larger one, is allowed but surprising, so it is told.
void warnAgainstDirection(console::Console& con, const EditChanges& changes) {
  const EditRequest& request = changes.request();
  if (request.form == EditForm::plan) return;
  bool enlarge = request.form == EditForm::enlarge;
  console::Console errors = console::errorConsole(con);
  changes.forEachChange([&](const Change& change) {
    bool against = enlarge ? change.newScaleCode < change.oldScaleCode : change.newScaleCode > change.oldScaleCode;
    if (!against) return;
    std::string text = objectName(changes.table(), change.type, change.number) + ": ScaleCode " +
                       std::to_string(change.oldScaleCode) + " -> " + std::to_string(change.newScaleCode) +
                       (enlarge ? " makes it smaller" : " makes it larger") +
                       ": the factor sets the size relative to normal, not to the current size";
    console::reportProblem(errors, text);
  });
}

}  // namespace

void reportSkips(console::Console& con, const EditChanges& changes) {
  changes.forEachSkip([&](const Skip& skip) {
    std::string object = objectName(changes.table(), skip.type, skip.number) + " skipped";
    console::reportFailure(con, object.c_str(), skipReason(skip).c_str());
  });
}

void refuseNothingToChange(console::Console& con, const EditChanges& changes) {
  const EditRequest& request = changes.request();
  reportSkips(con, changes);
  reportLeftOut(con, request);
  if (changes.skipped() != 0) refuse(con, "nothing to change: every selected object is skipped");
  if (request.form == EditForm::plan) refuse(con, "nothing to change: every object in the plan has its values already");
  if (!request.selection.kindNames.empty()) {
    refuse(con, "nothing to change: no selected building is of kind " + common::kindNamesText(request.selection));
  }
  refuse(con, "nothing to change: the selection holds no object");
}

void reportUnchanged(console::Console& con, const EditChanges& changes) {
  reportSkips(con, changes);
  if (changes.request().report == ReportFormat::text) {
    console::printFormat(con, "unchanged: nothing to change, %zu skipped\n", changes.skipped());
  }
}

// Read from the lists, or from the input's version that the edit was worked
// out on.
void reportResults(console::Console& con, const EditChanges& changes) {
  const EditRequest& request = changes.request();
  const scenery::ObjectTypeTable& table = changes.table();
  warnAgainstDirection(con, changes);
  if (request.report == ReportFormat::json) {
    reportSkips(con, changes);
    reportLeftOut(con, request);
    JsonReport report(con, request, table);
    changes.forEachChange([&](const Change& change) { report.change(change); });
    changes.forEachSkip([&](const Skip& skip) { report.skip(skip); });
    report.finish(changes.changed(), changes.skipped());
    return;
  }
  if (!request.quiet) {
    changes.forEachChange([&](const Change& change) {
      console::printFormat(
          con, "%s  ScaleCode %u -> %u  range %u -> %u\n", objectName(table, change.type, change.number).c_str(),
          static_cast<unsigned>(change.oldScaleCode), static_cast<unsigned>(change.newScaleCode),
          static_cast<unsigned>(change.oldRange), static_cast<unsigned>(change.newRange.value_or(change.oldRange)));
    });
  }
  reportSkips(con, changes);
  reportLeftOut(con, request);
  size_t changed = changes.changed();
  const char* objects = changed == 1 ? "object" : "objects";
  std::string rows;
  if (request.places != nullptr) {
    size_t applied = rowsApplied(*request.places);
    rows = "; " + std::to_string(applied) + (applied == 1 ? " row" : " rows") + " applied, " +
           std::to_string(rowsLeftOut(*request.places)) + " left out";
  }
  if (request.dryRun) {
    console::printFormat(con, "%s not written (dry run): %zu %s would be changed, %zu skipped%s\n",
                         request.outputPath.c_str(), changed, objects, changes.skipped(), rows.c_str());
  } else {
    console::printFormat(con, "%s written: %zu %s changed, %zu skipped%s\n", request.outputPath.c_str(), changed,
                         objects, changes.skipped(), rows.c_str());
  }
}

void endWithOutcome(console::Console& con, const output::Result& result) {
  std::string text = output::describe(result);
  if (output::isRefusal(result)) refuse(con, text);
  switch (result.outcome) {
    case output::Outcome::inputChanged:
      // The text names the file already: "Read error:" before it, once.
      console::reportProblem(con, "Read error: " + text);
      break;
    case output::Outcome::readFailed:
    case output::Outcome::writeFailed:
    case output::Outcome::publishFailed:
      console::reportFailure(con, common::namedFailure(result.path, text.c_str()).c_str(),
                             scenery::describe({false, result.error}));
      break;
    case output::Outcome::createFailed:
    case output::Outcome::claimFailed:
      console::reportSystemError(con, text.c_str(), result.error);
      break;
    default:
      console::reportProblem(con, text);
  }
  for (const std::string& line : output::whatIsInPlace(result)) console::reportProblem(con, line);
  throw common::ProgramEnd{common::EndReason::systemError};
}

std::vector<std::string> whatIsInPlace(const EditRequest& request) {
  output::Result done;
  if (!request.backupPath.empty()) done.inPlace.push_back(request.backupPath);
  done.inPlace.push_back(request.outputPath);
  return output::whatIsInPlace(done);
}

}  // namespace edits

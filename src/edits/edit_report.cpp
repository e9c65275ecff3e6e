#include "edits/edit_report.h"

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <string_view>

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

// What a report tells on standard output, gathered and written a piece at a
// time: a file's thousands of objects cost a few writes, not a formatted
// print each. On a terminal each line or object goes out as it is made.
class ReportText {
 public:
  ReportText(console::Console& con, std::string_view lead) : con_(con), lead_(lead) {}
  ReportText(const ReportText&) = delete;
  ReportText& operator=(const ReportText&) = delete;

  std::string& text() { return text_; }
  // A line's start, the lead; its text is appended after it, then ended.
  std::string& begin() { return text_.append(lead_); }
  void end(std::string_view last = "") {
    text_.append(last) += '\n';
    sendWhenFull();
  }
  template <typename Number>
  void number(Number value) {
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, static_cast<size_t>(end - digits));
  }
  void sendWhenFull() {
    if (con_.outIsTerminal || text_.size() >= PIECE) send();
  }
  // What is gathered goes out; before anything is told on the error stream.
  void send() {
    if (text_.empty()) return;
    struct Cleared {
      std::string& text;
      ~Cleared() { text.clear(); }
    } cleared{text_};
    console::printBytes(con_, text_);
  }
  // Sends what is gathered when the report stops short, then lets the
  // failure go on as it was.
  void sendAfterFailure() {
    try {
      send();
    } catch (const console::OutputFailed&) {
    }
  }

 private:
  static constexpr size_t PIECE = 64 * 1024;
  console::Console& con_;
  std::string_view lead_;
  std::string text_;
};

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
    std::string& text = out_.text();
    text.append(first_ ? "{\"type\":" : ",{\"type\":");
    out_.number(static_cast<unsigned>(change.type));
    text.append(",\"type_name\":").append(typeName(change.type)).append(",\"number\":");
    out_.number(static_cast<long long>(change.number));
    text.append(",\"offset\":");
    out_.number(static_cast<long long>(change.position));
    text.append(",\"old_scale_code\":");
    out_.number(static_cast<unsigned>(change.oldScaleCode));
    text.append(",\"new_scale_code\":");
    out_.number(static_cast<unsigned>(change.newScaleCode));
    text.append(",\"old_range\":");
    out_.number(static_cast<unsigned>(change.oldRange));
    text.append(",\"new_range\":");
    out_.number(static_cast<unsigned>(change.newRange.value_or(change.oldRange)));
    text += '}';
    out_.sendWhenFull();
    first_ = false;
  }

  void skip(const Skip& skip) {
    out_.send();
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

  // The changes told so far, when the report stops short.
  void sendAfterFailure() { out_.sendAfterFailure(); }

  // Writes the rest of the document.
  void finish(size_t changed, size_t skipped) {
    out_.send();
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
  bool first_ = true;         // of its list
  ReportText out_{con_, ""};  // the changes
  std::array<std::string, scenery::TYPE_COUNT + 1> typeNames_;

  // A type's name as a JSON string, made once.
  const std::string& typeName(size_t type) {
    if (typeNames_[type].empty()) typeNames_[type] = dump(table_[type].typeName);
    return typeNames_[type];
  }
};

// Text of a bounded length made in a buffer of its own, so that a line of
// many parts is one append.
class ShortText {
 public:
  template <typename Number>
  ShortText& number(Number value) {
    end_ = std::to_chars(end_, text_.data() + text_.size(), value).ptr;
    return *this;
  }
  template <size_t N>
  ShortText& add(const char (&words)[N]) {
    end_ = std::copy(words, words + N - 1, end_);
    return *this;
  }
  std::string_view view() const { return {text_.data(), static_cast<size_t>(end_ - text_.data())}; }

 private:
  std::array<char, 96> text_;  // more than a line's words and numbers take
  char* end_ = text_.data();
};

// "9:3 Building  ScaleCode 4 -> 5  range 4660 -> 72", the object named as
// objectName names it.
void addChangeLine(ReportText& lines, const scenery::ObjectTypeTable& table, const Change& change) {
  ShortText object;
  object.number(static_cast<int>(change.type)).add(":").number(static_cast<long long>(change.number)).add(" ");
  ShortText values;
  values.add("  ScaleCode ")
      .number(static_cast<unsigned>(change.oldScaleCode))
      .add(" -> ")
      .number(static_cast<unsigned>(change.newScaleCode))
      .add("  range ")
      .number(static_cast<unsigned>(change.oldRange))
      .add(" -> ")
      .number(static_cast<unsigned>(change.newRange.value_or(change.oldRange)))
      .add("\n");
  lines.begin().append(object.view()).append(table[change.type].typeName).append(values.view());
  lines.sendWhenFull();
}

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

void reportUnchanged(console::Console& con, const EditChanges& changes, std::string_view lead) {
  reportSkips(con, changes);
  if (changes.request().report == ReportFormat::text) {
    ReportText lines(con, lead);
    lines.begin().append("unchanged: nothing to change, ");
    lines.number(changes.skipped());
    lines.end(" skipped");
    lines.send();
  }
}

// Read from the lists, or from the input's version that the edit was worked
// out on.
void reportResults(console::Console& con, const EditChanges& changes, std::string_view lead) {
  const EditRequest& request = changes.request();
  const scenery::ObjectTypeTable& table = changes.table();
  warnAgainstDirection(con, changes);
  if (request.report == ReportFormat::json) {
    reportSkips(con, changes);
    reportLeftOut(con, request);
    JsonReport report(con, request, table);
    try {
      changes.forEachChange([&](const Change& change) { report.change(change); });
    } catch (...) {
      report.sendAfterFailure();
      throw;
    }
    changes.forEachSkip([&](const Skip& skip) { report.skip(skip); });
    report.finish(changes.changed(), changes.skipped());
    return;
  }
  ReportText lines(con, lead);
  try {
    if (!request.quiet) changes.forEachChange([&](const Change& change) { addChangeLine(lines, table, change); });
  } catch (...) {
    lines.sendAfterFailure();
    throw;
  }
  lines.send();
  reportSkips(con, changes);
  reportLeftOut(con, request);
  size_t changed = changes.changed();
  std::string& text = lines.begin().append(request.outputPath);
  text.append(request.dryRun ? " not written (dry run): " : " written: ");
  lines.number(changed);
  text.append(changed == 1 ? " object" : " objects");
  text.append(request.dryRun ? " would be changed, " : " changed, ");
  lines.number(changes.skipped());
  if (request.places != nullptr) {
    size_t applied = rowsApplied(*request.places);
    text.append(" skipped; ");
    lines.number(applied);
    text.append(applied == 1 ? " row applied, " : " rows applied, ");
    lines.number(rowsLeftOut(*request.places));
    lines.end(" left out");
  } else {
    lines.end(" skipped");
  }
  lines.send();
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

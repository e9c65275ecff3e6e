#include "commandline/plan.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "commandline/batch_edit.h"
#include "commandline/selection.h"
#include "common/status.h"
#include "console/console.h"
#include "common/objects.h"
#include "platform/files.h"
#include "scenery/edit_rules.h"
#include "scenery/layout.h"

namespace commandline {
namespace {

using Json = nlohmann::json;

// The fields a plan entry is read from; any other is ignored.
enum Field { TYPE, NUMBER, OFFSET, SCALE_CODE, RANGE, RANGE_NM, FIELD_COUNT };
constexpr const char* FIELD_NAMES[FIELD_COUNT] = {"type", "number", "offset", "scale_code", "range", "range_nm"};

struct Limits {
  int64_t low;
  int64_t high;
};
constexpr Limits LIMITS[FIELD_COUNT] = {
    {2, scenery::TYPE_COUNT}, {1, LAST_NUMBER}, {0, LAST_NUMBER}, {1, 8}, {1, 65535}, {1, scenery::MAX_RANGE_MILES}};
// What a record's fields can hold, which a plan may give where it changes nothing.
constexpr Limits HELD[FIELD_COUNT] = {
    {2, scenery::TYPE_COUNT}, {1, LAST_NUMBER}, {0, LAST_NUMBER}, {0, 255}, {0, 65535}, {1, scenery::MAX_RANGE_MILES}};

// Each field as given: nothing for absent, null or empty, else its text.
using Values = std::array<std::optional<std::string>, FIELD_COUNT>;

std::string inQuotes(std::string_view text) {
  std::string quoted(1, '\'');
  return quoted.append(text).append(1, '\'');
}

// Checks one field's value against limits; returns what is wrong with it, or nothing.
std::string readNumber(Field field, const std::string& text, int64_t& value, const Limits* limits = LIMITS) {
  bool ok = parseWholeNumber(text, value) && value >= limits[field].low && value <= limits[field].high;
  if (field == TYPE && ok && !scenery::isEditableType(static_cast<int>(value))) ok = false;
  if (ok) return "";
  std::string name = FIELD_NAMES[field];
  switch (field) {
    case TYPE:
      return "type must be one of " + std::string(common::EDITABLE_TYPES_TEXT) + ", not " + inQuotes(text);
    case NUMBER:
      return "number must be a whole number from 1, not " + inQuotes(text);
    case OFFSET:
      return "offset must be a whole number, not " + inQuotes(text);
    default:
      return name + " must be " + std::to_string(LIMITS[field].low) + " to " + std::to_string(LIMITS[field].high) +
             ", not " + inQuotes(text);
  }
}

// Makes an entry of the values of one line or object; returns what is wrong.
std::string makeEntry(const Values& values, std::string where, PlanEntry& entry) {
  int64_t numbers[FIELD_COUNT] = {};
  for (int field = 0; field < FIELD_COUNT; ++field) {
    if (!values[field]) {
      if (field <= OFFSET) return std::string("no ") + FIELD_NAMES[field] + " given";
      continue;
    }
    if (field == RANGE_NM) continue;  // a distance, read below
    std::string wrong = readNumber(static_cast<Field>(field), *values[field], numbers[field], HELD);
    if (!wrong.empty()) return readNumber(static_cast<Field>(field), *values[field], numbers[field]);
    wrong = readNumber(static_cast<Field>(field), *values[field], numbers[field]);
    if (field == SCALE_CODE) entry.scaleCodeProblem = wrong;
    if (field == RANGE) entry.rangeProblem = wrong;
  }
  entry.where = std::move(where);
  entry.type = static_cast<int>(numbers[TYPE]);
  entry.number = numbers[NUMBER];
  entry.offset = numbers[OFFSET];
  if (values[SCALE_CODE]) entry.scaleCode = static_cast<uint8_t>(numbers[SCALE_CODE]);
  if (values[RANGE]) entry.range = static_cast<uint16_t>(numbers[RANGE]);
  if (values[RANGE_NM]) {
    const std::string& miles = *values[RANGE_NM];
    // Beside its range, the listing's own figure for it says the same.
    if (entry.range && common::rangeMilesText(*entry.range) == common::rangeMilesText(miles)) return "";
    int64_t whole = 0;
    if (!parseWholeNumber(miles, whole) || whole < 1 || whole > scenery::MAX_RANGE_MILES) {
      return "range_nm must be 1 to " + std::to_string(scenery::MAX_RANGE_MILES) + ", not " + inQuotes(miles);
    }
    // Converted as the dialogue converts the miles typed.
    uint16_t fromMiles = scenery::rangeValue(static_cast<int16_t>(whole));
    if (entry.range && *entry.range != fromMiles) {
      return "range " + *values[RANGE] + " and range_nm " + miles + " disagree: " + miles +
             " nautical miles give range " + std::to_string(fromMiles);
    }
    entry.range = fromMiles;
  }
  return "";
}

std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// Calls take(line, lineNumber) for each line, without its line end; stops at
// the first that returns a problem.
template <typename Take>
std::string forEachLine(std::string_view text, Take take) {
  size_t lineNumber = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lineNumber;
    start = end + 1;
    std::string problem = take(line, lineNumber);
    if (!problem.empty()) return problem;
  }
  return "";
}

std::string lineLabel(size_t number) { return "plan line " + std::to_string(number); }

std::string readTsv(std::string_view text, std::vector<PlanEntry>& entries, const IsEditedFile& isEdited) {
  std::array<int, FIELD_COUNT> column;
  column.fill(-1);
  int fileColumn = -1;
  size_t columns = 0;
  bool headerRead = false;
  return forEachLine(text, [&](std::string_view line, size_t number) -> std::string {
    if (blank(line)) return "";
    std::vector<std::string_view> fields = splitTabs(line);
    if (!headerRead) {
      headerRead = true;
      columns = fields.size();
      for (size_t i = 0; i < fields.size(); ++i) {
        for (int field = 0; field < FIELD_COUNT; ++field) {
          if (fields[i] == FIELD_NAMES[field] && column[field] < 0) column[field] = static_cast<int>(i);
        }
        if (fields[i] == "file" && fileColumn < 0) fileColumn = static_cast<int>(i);
      }
      for (int field = TYPE; field <= OFFSET; ++field) {
        if (column[field] < 0) return lineLabel(number) + ": the header names no " + FIELD_NAMES[field] + " column";
      }
      if (column[SCALE_CODE] < 0 && column[RANGE] < 0 && column[RANGE_NM] < 0) {
        return lineLabel(number) + ": the header names no scale_code, range or range_nm column";
      }
      return "";
    }
    if (fields.size() != columns) {
      return lineLabel(number) + ": " + std::to_string(fields.size()) + " fields where the header names " +
             std::to_string(columns);
    }
    Values values;
    for (int field = 0; field < FIELD_COUNT; ++field) {
      if (column[field] >= 0 && !fields[static_cast<size_t>(column[field])].empty()) {
        values[field] = std::string(fields[static_cast<size_t>(column[field])]);
      }
    }
    PlanEntry entry;
    std::string wrong = makeEntry(values, lineLabel(number), entry);
    if (!wrong.empty()) return lineLabel(number) + ": " + wrong;
    if (fileColumn >= 0 && isEdited) {
      std::string file(fields[static_cast<size_t>(fileColumn)]);
      if (!isEdited(file)) return lineLabel(number) + ": the row is for '" + file + "', another file than the one edited";
    }
    entries.push_back(std::move(entry));
    return "";
  });
}

// Reads plan entries from JSON as the parser meets it, keeping only the fields
// a plan takes, so that a long plan costs no tree of every listed field. Entries
// are the objects at entryDepth: the top level of a line (JSON Lines), or the
// elements of the document's "objects" array. A number is taken as its text,
// so that one check serves both formats.
class EntryReader : public nlohmann::json_sax<Json> {
 public:
  EntryReader(std::vector<PlanEntry>& entries, bool document, std::string label)
      : entries_(entries), document_(document), label_(std::move(label)) {}

  bool null() override { return scalar(std::nullopt, "null"); }
  bool boolean(bool value) override { return scalar(std::nullopt, value ? "true" : "false", true); }
  bool number_integer(number_integer_t value) override { return scalar(std::to_string(value), std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar(std::to_string(value), std::to_string(value));
  }
  bool number_float(number_float_t, const string_t& text) override {
    return field_ == RANGE_NM ? scalar(text, text) : scalar(std::nullopt, text, true);
  }
  bool string(string_t& value) override {
    std::string shown = "\"" + value + "\"";
    if (value.empty()) return scalar(std::nullopt, shown);
    return scalar(value, shown);
  }
  bool binary(binary_t&) override { return scalar(std::nullopt, "binary", true); }

  bool start_object(std::size_t) override {
    ++depth_;
    if (atEntries()) {
      inEntry_ = true;
      values_ = Values{};
      field_ = -1;
    } else if (inEntry_ && depth_ == entryDepth() + 1) {
      return wrongValue("an object");
    }
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1 && document_) objectsNext_ = name == "objects";
    if (document_ && depth_ == 1 && name == "objects") sawObjects_ = true;
    if (inEntry_ && depth_ == entryDepth()) {
      field_ = -1;
      for (int f = 0; f < FIELD_COUNT; ++f) {
        if (name == FIELD_NAMES[f]) field_ = f;
      }
    }
    return true;
  }
  bool end_object() override {
    if (inEntry_ && depth_ == entryDepth()) {
      inEntry_ = false;
      std::string where = entryLabel();
      PlanEntry entry;
      std::string wrong = makeEntry(values_, where, entry);
      if (!wrong.empty()) return fail(where + ": " + wrong);
      entries_.push_back(std::move(entry));
      ++index_;
    }
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    if (!document_ && depth_ == 1) return fail(label_ + ": an entry must be a JSON object, not an array");
    if (document_ && depth_ == 2 && objectsNext_) inObjects_ = true;
    if (inEntry_ && depth_ == entryDepth() + 1) return wrongValue("an array");
    if (inObjects_ && depth_ == 3) return fail(entryLabel() + ": an entry must be a JSON object");
    return true;
  }
  bool end_array() override {
    if (document_ && depth_ == 2) inObjects_ = false;
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    parseFailed_ = true;
    return false;
  }

  const std::string& problem() const { return problem_; }
  bool parseFailed() const { return parseFailed_; }
  bool sawObjects() const { return sawObjects_; }

 private:
  int entryDepth() const { return document_ ? 3 : 1; }
  bool atEntries() const { return depth_ == entryDepth() && (!document_ || inObjects_); }
  std::string entryLabel() const { return document_ ? label_ + "[" + std::to_string(index_) + "]" : label_; }

  bool fail(std::string problem) {
    problem_ = std::move(problem);
    return false;
  }
  bool wrongValue(const std::string& shown) {
    if (field_ < 0) return true;  // a field no plan takes may hold anything
    return fail(entryLabel() + ": " + FIELD_NAMES[field_] + " must be a whole number, not " + inQuotes(shown));
  }
  // A value: kept when it is one of the entry's fields, at the entry's own depth.
  bool scalar(std::optional<std::string> text, const std::string& shown, bool wrong = false) {
    if (document_ && depth_ == 2 && inObjects_) return fail(entryLabel() + ": an entry must be a JSON object");
    if (!document_ && depth_ == 0) return fail(label_ + ": an entry must be a JSON object, not " + shown);
    if (!inEntry_ || depth_ != entryDepth() || field_ < 0) return true;
    if (wrong) return wrongValue(shown);
    values_[field_] = std::move(text);
    return true;
  }

  std::vector<PlanEntry>& entries_;
  bool document_;
  std::string label_;
  int depth_ = 0;
  bool inEntry_ = false;
  bool objectsNext_ = false;
  bool inObjects_ = false;
  bool sawObjects_ = false;
  bool parseFailed_ = false;
  int field_ = -1;
  size_t index_ = 0;
  Values values_;
  std::string problem_;
};

std::string readJson(std::string_view text, std::vector<PlanEntry>& entries) {
  // The listing's document, or else one object per line.
  EntryReader document(entries, true, "plan objects");
  Json::sax_parse(text, &document);
  if (document.sawObjects()) {
    if (!document.problem().empty()) return document.problem();
    if (document.parseFailed()) return "plan: not a JSON document";
    return "";
  }
  entries.clear();
  return forEachLine(text, [&](std::string_view line, size_t number) -> std::string {
    if (blank(line)) return "";
    EntryReader reader(entries, false, lineLabel(number));
    Json::sax_parse(line, &reader);
    if (!reader.problem().empty()) return reader.problem();
    if (reader.parseFailed()) return lineLabel(number) + ": not a JSON object";
    return "";
  });
}

bool sameValues(const PlanEntry& a, const PlanEntry& b) {
  return a.offset == b.offset && a.scaleCode == b.scaleCode && a.range == b.range;
}

}  // namespace

PlanReading readPlan(std::string_view text, const IsEditedFile& isEdited) {
  PlanReading reading;
  size_t first = text.find_first_not_of(" \t\r\n");
  bool json = first != std::string_view::npos && text[first] == '{';
  reading.problem = json ? readJson(text, reading.entries) : readTsv(text, reading.entries, isEdited);
  if (!reading.problem.empty()) return reading;
  std::vector<PlanEntry>& entries = reading.entries;
  std::stable_sort(entries.begin(), entries.end(), [](const PlanEntry& a, const PlanEntry& b) {
    return a.type != b.type ? a.type < b.type : a.number < b.number;
  });
  std::vector<PlanEntry> kept;
  kept.reserve(entries.size());
  for (PlanEntry& entry : entries) {
    if (!kept.empty() && kept.back().type == entry.type && kept.back().number == entry.number) {
      if (sameValues(kept.back(), entry)) continue;
      reading.problem = entry.where + ": " + std::to_string(entry.type) + ":" + std::to_string(entry.number) +
                        " is given again with other values (first on " + kept.back().where + ")";
      return reading;
    }
    kept.push_back(std::move(entry));
  }
  entries = std::move(kept);
  return reading;
}

void selectEntries(const std::vector<PlanEntry>& entries, Selection& selection) {
  for (const PlanEntry& entry : entries) {
    selection.ranges[static_cast<size_t>(entry.type)].push_back({entry.number, entry.number, false, entry.where});
  }
}

int runPlannedEdit(console::Console& con, EditRequest& request, const std::string& planPath) {
  bool standardInput = planPath == "-";
  std::FILE* file = standardInput ? con.in : std::fopen(planPath.c_str(), "rb");
  if (file == nullptr) {
    console::reportSystemError(con, planPath.c_str());
    return console::finishOutput(con, common::STATUS_SYSTEM_ERROR);
  }
  std::string text;
  char buffer[65536];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
  bool failed = std::ferror(file) != 0;
  int error = errno;
  if (!standardInput) std::fclose(file);
  if (failed) {
    console::reportSystemError(con, planPath.c_str(), error);
    return console::finishOutput(con, common::STATUS_SYSTEM_ERROR);
  }
  PlanReading reading = readPlan(text, [&](const std::string& name) {
    return name == request.inputPath || platform::sameFile(name.c_str(), request.inputPath.c_str());
  });
  if (reading.problem.empty() && reading.entries.empty()) reading.problem = "the plan names no object";
  if (!reading.problem.empty()) {
    console::reportProblem(con, reading.problem);
    return console::finishOutput(con, common::STATUS_REFUSED);
  }
  request.plan = std::move(reading.entries);
  selectEntries(request.plan, request.selection);
  return runBatchEdit(con, request);
}

}  // namespace commandline

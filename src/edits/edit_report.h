// What a command-line edit did, told as text or as one JSON document.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "scenery/edit_rules.h"
#include "scenery/layout.h"

namespace commandline {

// One object to change: where its record starts, what its fields held and
// what they get. Nothing more is kept, however many objects a run changes.
struct Change {
  off_t position;
  int64_t number;
  uint8_t type;
  uint8_t oldScaleCode;
  uint16_t oldRange;
  uint8_t newScaleCode;
  std::optional<uint16_t> newRange;  // nothing: the range is kept
};

struct Skip {
  off_t position;
  int64_t number;
  int type;
  scenery::EditRefusal why;
  size_t length;
};

// What an edit changes and what it skips: the counts, and the lists where
// they are short enough to keep; where not, a list is found again by a walk
// when it is told.
struct EditChanges {
  size_t changed = 0;
  size_t skipped = 0;
  std::vector<Change> changes;
  std::vector<Skip> skips;
  bool changesKept = true;
  bool skipsKept = true;
};

// "9:3 Building", as every line about one object starts.
std::string objectName(const scenery::ObjectTypeTable& table, int type, int64_t number);

// Why an object is skipped, without a full stop.
std::string skipReason(const Skip& skip);

enum class ReportFormat { text, json };

struct ReportFiles {
  const std::string& input;
  const std::string& output;
  bool dryRun;
};

// The report as one JSON document on standard output, written as it goes:
// the files, the changes, the skips, then whether it was written and the counts.
class JsonReport {
 public:
  // Writes the document's start.
  JsonReport(console::Console& con, const ReportFiles& files, const scenery::ObjectTypeTable& table);

  void change(const Change& change);
  void skip(const Skip& skip);
  // Writes the rest of the document.
  void finish(size_t changed, size_t skipped);

 private:
  console::Console& con_;
  const ReportFiles& files_;
  const scenery::ObjectTypeTable& table_;
  bool inSkips_ = false;
  bool first_ = true;  // of its list
};

}  // namespace commandline

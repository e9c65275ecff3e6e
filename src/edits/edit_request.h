// What one size edit of one file is asked to do: the configuration that the
// command line, a plan or a run of many files fills and the edit only reads.
#pragma once

#include <string>
#include <vector>

#include "common/selection.h"
#include "plans/places.h"
#include "plans/plan_entry.h"
#include "scenery/edit_rules.h"

namespace edits {

enum class EditForm { enlarge, reduce, plan };

enum class ReportFormat { text, json };

struct EditRequest {
  EditForm form = EditForm::enlarge;
  std::string inputPath;    // with ".sc1"
  std::string outputPath;   // with ".sc1"; the input's own with inPlace
  scenery::SizeEdit edit;   // a range only when enlarging; unused for a plan
  plans::PlanEntries plan;  // for a plan: sorted by type and number
  // For a plan by place (--match place), its rows, which the edit finds in
  // the input it reads and makes its plan of; the rows record what was found.
  plans::Places* places = nullptr;
  common::Selection selection;
  bool inPlace = false;      // the output replaces the input
  std::string backupPath;    // with inPlace: where the original is kept, or empty
  std::string folderToMake;  // --output-dir: made when missing, once an output is written
  ReportFormat report = ReportFormat::text;
  bool force = false;       // an existing output may be replaced
  bool dryRun = false;      // everything is checked and told, nothing is written
  bool quiet = false;       // of the text report, only the summary line and the messages
  bool flushLater = false;  // a new output: the caller flushes it before telling it written
};

}  // namespace edits

#include <string>
#include <vector>

#include "commandline/forms.h"
#include "commandline/help.h"
#include "commandline/option_groups.h"
#include "commandline/scenery_names.h"
#include "commandline/usage.h"
#include "common/words.h"
#include "edits/batch_edit.h"
#include "runs/conflicts.h"
#include "runs/many_files.h"
#include "scenery/edit_rules.h"

namespace commandline {
namespace {

// The edit of every NAME, with the objects of --select: each file's request
// made as a single edit's, and the whole checked before anything is written.
// One NAME too is told as many are, so that a script over a pattern reads the
// same whatever the pattern matches.
int runEdits(console::Console& con, Arguments& a, const Given& g, const edits::EditRequest& edit) {
  int jobs = 0;
  if (std::string wrong = jobsWanted(a, g, jobs); !wrong.empty()) return usageError(con, wrong);
  std::vector<std::string> paths;
  if (std::string wrong = namesGiven(a, g, {}, paths); !wrong.empty()) return usageError(con, wrong);
  // The names are held in paths from now on, then in the run alone.
  std::vector<std::string>().swap(a.objects);
  if (paths.size() > 1 && g.output->count() > 0) {
    return usageError(con, "--output names the file of one NAME: give --output-dir DIR or --in-place for several");
  }
  runs::ManyEdits run;
  edits::EditRequest& model = run.model;
  model = edit;
  std::string wrong = addSelection(model.selection, a.kinds, a.selects);
  if (wrong.empty()) wrong = addArea(model.selection, a, g);
  if (!wrong.empty()) return usageError(con, wrong);
  run.inputs.reserve(paths.size());
  run.outputs.reserve(paths.size());
  // Without the names, which the destination of one does not need.
  Arguments one = a;
  for (const std::string& path : paths) {
    one.name = path;
    // Each file's request is made whole here only to learn its names.
    edits::EditRequest request = model;
    if (auto refused = findInputPath(con, path, request.inputPath)) return *refused;
    wrong = setDestination(one, g, request);
    if (!wrong.empty()) return usageError(con, wrong);
    if (run.inputs.empty()) {
      model = request;
      model.inputPath.clear();
      model.outputPath.clear();
      model.backupPath.clear();
    }
    if (!request.backupPath.empty()) {
      run.backups.resize(paths.size());
      run.backups[run.inputs.size()] = std::move(request.backupPath);
    }
    run.inputs.push_back(std::move(request.inputPath));
    run.outputs.push_back(std::move(request.outputPath));
  }
  paths = {};
  wrong = runs::conflictingFiles(run);
  if (!wrong.empty()) return usageError(con, wrong);
  return produce(con, false, [&] { return runs::runManyEdits(con, run, jobs); });
}

}  // namespace

int runEdit(console::Console& con, Arguments& given, const Given& g) {
  const Arguments& a = given;  // read here; runEdits lets its names go
  bool enlarge = g.enlarge->count() > 0;
  if (enlarge && g.range->count() == 0) return usageError(con, "--enlarge needs --range NM");

  edits::EditRequest request;
  request.form = enlarge ? edits::EditForm::enlarge : edits::EditForm::reduce;
  int32_t factor = 0;
  const std::string& factorText = enlarge ? a.enlarge : a.reduce;
  uint8_t code = 0;
  if (common::parseWholeNumber(factorText, factor))
    code = enlarge ? scenery::enlargeScaleCode(factor) : scenery::reduceScaleCode(factor);
  if (code == 0) {
    std::string which = enlarge ? "enlargement factor must be " + factorList(scenery::enlargeFactors())
                                : "reduction factor must be " + factorList(scenery::reduceFactors());
    return usageError(con, "the " + which + ", not " + quoted(factorText));
  }
  request.edit.scaleCode = code;
  if (enlarge) {
    int32_t miles = 0;
    if (!common::parseWholeNumber(a.range, miles) || miles < 1 || miles > scenery::MAX_RANGE_MILES) {
      return usageError(con, "the range must be a whole number of nautical miles from 1 to " +
                                 std::to_string(scenery::MAX_RANGE_MILES) + ", not " + quoted(a.range));
    }
    request.edit.range = scenery::rangeValue(static_cast<int16_t>(miles));
  }

  if (g.select->count() > 0) return runEdits(con, given, g, request);
  if (g.name->count() == 0) return usageError(con, "no NAME given: name the scenery file and the objects to change");
  if (withoutExtension(a.name).empty()) return usageError(con, "the scenery NAME is empty");
  std::vector<std::string> objects = a.objects;
  if (objects.empty() && !hasArea(g)) {
    return usageError(con, "no OBJECT given: name what to change in " + sceneryPath(a.name));
  }
  if (objects.empty()) addEveryType(objects, a);
  std::string wrong = addSelection(request.selection, a.kinds, objects);
  if (wrong.empty()) wrong = addArea(request.selection, a, g);
  if (!wrong.empty()) return usageError(con, wrong);
  if (auto refused = findInputPath(con, a.name, request.inputPath)) return *refused;
  wrong = setDestination(a, g, request);
  if (!wrong.empty()) return usageError(con, wrong);
  return produce(con, false, [&] { return edits::runBatchEdit(con, request); });
}

}  // namespace commandline

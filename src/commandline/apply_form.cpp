#include <string>

#include "commandline/forms.h"
#include "commandline/option_groups.h"
#include "commandline/scenery_names.h"
#include "commandline/usage.h"
#include "edits/apply_plan.h"
#include "edits/batch_edit.h"
#include "plans/plan.h"

namespace commandline {

int runApply(console::Console& con, const Arguments& a, const Given& g) {
  if (a.apply.empty()) return usageError(con, "--apply needs a PLAN: a file, or - for standard input");
  if (g.name->count() == 0) return usageError(con, "no NAME given: name the scenery file the plan is for");
  if (withoutExtension(a.name).empty()) return usageError(con, "the scenery NAME is empty");
  if (!a.objects.empty()) {
    return usageError(con, "unexpected argument " + quoted(a.objects.front()) + ": the plan names the objects");
  }
  if (g.match->count() > 0 && a.match != "place") {
    return usageError(con, "--match must be place, not " + quoted(a.match) + ": by offset is --apply without it");
  }
  edits::EditRequest request;
  request.form = edits::EditForm::plan;
  if (auto refused = findInputPath(con, a.name, request.inputPath)) return *refused;
  std::string wrong = setDestination(a, g, request);
  if (!wrong.empty()) return usageError(con, wrong);
  return produce(con, false, [&] { return edits::runPlannedEdit(con, request, a.apply, g.match->count() > 0); });
}

}  // namespace commandline

#include "edits/apply_plan.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "common/form_status.h"
#include "common/run.h"
#include "common/status.h"
#include "edits/batch_edit.h"
#include "plans/plan.h"
#include "platform/files.h"

namespace edits {
namespace {

// Reads the plan into request, or ends the form: refused at the plan's first
// problem, failed at a failed open or read.
// With places, the rows are read by place into them.
int readPlanFile(console::Console& con, EditRequest& request, const std::string& planPath, plans::Places* places) {
  bool standardInput = planPath == "-";
  common::File opened(standardInput ? nullptr : std::fopen(planPath.c_str(), "rb"));
  if (!standardInput && !opened) common::endWithSystemError(con, planPath, errno);
  int fd = fileno(standardInput ? con.in : opened.get());
  plans::IsEditedFile isEdited = [&](const std::string& name) {
    return name == request.inputPath || platform::sameFile(name.c_str(), request.inputPath.c_str());
  };
  plans::PlanReading reading = places ? plans::readPlan(fd, *places) : plans::readPlan(fd, isEdited);
  if (reading.problem.empty() && reading.readError != 0) common::endWithSystemError(con, planPath, reading.readError);
  bool none = places ? places->empty() : reading.entries.empty();
  if (reading.problem.empty() && none) reading.problem = "the plan names no object";
  if (!reading.problem.empty()) common::refuse(con, reading.problem);
  if (places) {
    request.places = places;
    return common::STATUS_DONE;
  }
  request.plan = std::move(reading.entries);
  plans::selectEntries(request.plan, request.selection);
  return common::STATUS_DONE;
}

}  // namespace

int runPlannedEdit(console::Console& con, EditRequest& request, const std::string& planPath, bool byPlace) {
  plans::Places places;
  int status = common::runForm(
      con, [&] { return readPlanFile(con, request, planPath, byPlace ? &places : nullptr); }, [] {});
  if (status != common::STATUS_DONE) return status;
  return runBatchEdit(con, request);
}

}  // namespace edits

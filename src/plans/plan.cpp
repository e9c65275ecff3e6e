#include "plans/plan.h"

#include "plans/entries.h"
#include "plans/fields.h"
#include "plans/json.h"
#include "plans/plan_stream.h"
#include "plans/tsv.h"
#include "platform/files.h"

namespace plans {

PlanReading readPlan(int fd, const IsEditedFile& isEdited) {
  return readPlan([fd](char* data, size_t size, int& error) { return platform::readNext(fd, data, size, error); },
                  isEdited);
}

PlanReading readPlan(int fd, Places& places) {
  return readPlan([fd](char* data, size_t size, int& error) { return platform::readNext(fd, data, size, error); },
                  nullptr, PLAN_BUFFER, &places);
}

PlanReading readPlan(const PlanBytes& read, const IsEditedFile& isEdited, size_t bufferSize, Places* places) {
  PlanReading reading;
  PlanStream stream(read, bufferSize);
  Entries entries;
  stream.skipByteOrderMark();
  // An array is JSON too, for the reader to refuse as no entry.
  int first = stream.firstNonBlank();
  bool json = first == '{' || first == '[';
  reading.problem = json ? readJson(stream, entries, isEdited, places) : readTsv(stream, entries, isEdited, places);
  if (stream.tooLong()) reading.problem = tooLong(json ? "an entry" : "a line", stream.markLine(), stream.longest());
  reading.readError = stream.error();
  if (reading.problem.empty() && reading.readError == 0) reading.entries = entries.take();
  return reading;
}

}  // namespace plans

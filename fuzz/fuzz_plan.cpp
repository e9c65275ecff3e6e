// Reads one fuzz input as a plan, as --apply reads its plan file, and checks
// what the reader hands back: entries sorted and named once, or a problem.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "plans/plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) std::abort();
  plans::PlanReading reading = plans::readPlan(fileno(file));
  std::fclose(file);
  if (reading.readError != 0) std::abort();
  if (!reading.problem.empty() && !reading.entries.empty()) std::abort();
  for (size_t i = 1; i < reading.entries.size(); ++i) {
    const plans::PlanEntry& a = reading.entries[i - 1];
    const plans::PlanEntry& b = reading.entries[i];
    if (a.type > b.type || (a.type == b.type && a.number >= b.number)) std::abort();
  }
  return 0;
}

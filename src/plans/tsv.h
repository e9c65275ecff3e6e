// A plan in the listing's TSV: a header line naming the columns, then a row an
// entry.
#pragma once

#include <string>

#include "plans/entries.h"
#include "plans/places.h"
#include "plans/plan_entry.h"
#include "plans/plan_stream.h"

namespace plans {

// Reads the rows of stream into entries up to the first problem, which it
// returns; empty when there is none. A row whose file column names another
// file than isEdited takes is refused. With places, the rows go there, by place.
std::string readTsv(PlanStream& stream, Entries& entries, const IsEditedFile& isEdited, Places* places = nullptr);

}  // namespace plans

// A plan in JSON: a stream of objects in any layout, each one entry or the
// listing's document holding "objects".
#pragma once

#include <string>

#include "plans/entries.h"
#include "plans/places.h"
#include "plans/plan_entry.h"
#include "plans/plan_stream.h"

namespace plans {

// Reads the values of stream into entries up to the first problem, which it
// returns; empty when there is none, or when the stream ended the reading (a
// failed read, or an entry too long). An object whose "file" names another
// file than isEdited takes is refused. With places, the entries go there, by
// place.
std::string readJson(PlanStream& stream, Entries& entries, const IsEditedFile& isEdited, Places* places = nullptr);

}  // namespace plans

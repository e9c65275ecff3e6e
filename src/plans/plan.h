// A plan: the values to give single objects, read from a listing that a
// program or a person has edited, in the listing's TSV or JSON.
#pragma once

#include <string>

#include "plans/entries.h"
#include "plans/places.h"
#include "plans/plan_entry.h"

namespace plans {

// Reads a plan from fd a piece at a time, up to its first problem: JSON when
// its first non-blank character is "{" or "[" (a stream of objects in any
// layout, each one entry or the listing's document holding "objects"), TSV
// with a header line otherwise. A byte order mark is taken at the plan's
// start, and refused anywhere else a line or value begins. A TSV row whose
// file column, or a JSON object whose "file", names another file than
// isEdited takes is refused. Throws std::bad_alloc when memory runs out.
PlanReading readPlan(int fd, const IsEditedFile& isEdited = nullptr);

// readPlan from read, holding bufferSize bytes (64 or more). The answer is
// the same however read splits the plan; tests give a small buffer, for its
// refills to be reached.
PlanReading readPlan(const PlanBytes& read, const IsEditedFile& isEdited, size_t bufferSize = PLAN_BUFFER,
                     Places* places = nullptr);

// readPlan of a plan whose rows name their objects by place: into places, in
// the plan's order, the reading's entries left empty. Such a plan is for
// another version of the file, which a file column names: it is not checked.
PlanReading readPlan(int fd, Places& places);

}  // namespace plans

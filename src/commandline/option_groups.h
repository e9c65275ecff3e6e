// The option groups that several forms share: SELECTION (the objects and
// kinds, the NAMEs of --select and --jobs), AREA (--within, --near and
// --radius) and DESTINATION (where an edit's result goes, and its report).
// What returns text returns what is wrong, or nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commandline/options.h"
#include "common/selection.h"
#include "edits/batch_edit.h"
#include "listings/listing.h"

namespace commandline {

// SELECTION

// The selection's kinds, then its objects: a kind decides which types an OBJECT may name.
std::string addSelection(common::Selection& selection, const std::vector<std::string>& kinds,
                         const std::vector<std::string>& objects);

// Every type, or every building when kinds narrow the selection.
void addEveryType(std::vector<std::string>& objects, const Arguments& a);

// With --select, every positional argument is a NAME, each expanded where the
// shell leaves patterns to the program, with ".sc1" where it has none.
std::string namesGiven(const Arguments& a, const Given& g, std::vector<std::string> given,
                       std::vector<std::string>& paths);

// The jobs of a run over many files, the default where --jobs is not given.
std::string jobsWanted(const Arguments& a, const Given& g, int& jobs);

// AREA

// The area that --within and --near give; returns what is wrong, or nothing.
std::string addArea(common::Selection& selection, const Arguments& a, const Given& g);

// Whether an AREA is given.
bool hasArea(const Given& g);

// DESTINATION

// The report format and where the result goes, for every edit whose input
// is found; returns what is wrong, or nothing.
std::string setDestination(const Arguments& a, const Given& g, edits::EditRequest& request);

// The format of a listing or comparison that a --format word names, text
// included; nothing when it names none.
std::optional<listings::ListFormat> listFormatNamed(const std::string& word);
// The --format word of a comparison as a plan of the sizes changed, for --apply.
inline constexpr char PLAN_FORMAT[] = "plan";

}  // namespace commandline

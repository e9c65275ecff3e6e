// One edit or listing over many scenery files in one run: each file on its
// own, several at once, what each tells printed whole in the order of the
// names, and one summary.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "edits/batch_edit.h"
#include "listings/listing.h"

namespace commandline {

// The most files worked on at once; each holds two files being made.
int maxJobs();
// As many as the machine runs at once, up to a few.
int defaultJobs();

// What keeps the edits from going through each on its own, before anything is
// written: an input named twice (by another path or a link too), two inputs
// with one output, an input that is another's output. Two names are one where
// the file system of their folder takes them as one (apart in case alone, or
// where it cannot tell, alike under Unicode's case folding), unless both are
// there already as two files. Empty when nothing keeps them.
std::string conflictingFiles(const std::vector<edits::EditRequest>& requests);

// Edits each request's file, jobs at a time. Status: 0 when every file was
// edited or unchanged, 1 when every file was refused, 3 when some were refused
// and the others edited, 255 when any failed.
int runManyEdits(console::Console& con, const std::vector<edits::EditRequest>& requests, int jobs);

// Lists request's selection in each of paths, the file named in every line.
// Status as for the edits.
int runManyListings(console::Console& con, const ListRequest& request, const std::vector<std::string>& paths, int jobs);

}  // namespace commandline

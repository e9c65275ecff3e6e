// One edit or listing over many scenery files in one run: each file on its
// own, several at once, what each tells printed in the order of the names once
// the files before it are told (and, for a new output, once its own flush has
// returned), and one summary. The scheduler (scheduler.h) owns what its
// workers share, and none outlives it: a run that must end before they are
// done ends the program from within.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "edits/batch_edit.h"
#include "listings/listing.h"
#include "runs/many_requests.h"

namespace runs {

// The most files worked on at once; each holds two files being made.
int maxJobs();
// As many as the machine runs at once, up to a few.
int defaultJobs();

// Edits each of run's files, jobs at a time. Status: 0 when every file was
// edited or unchanged, 1 when every file was refused, 3 when some were refused
// and the others edited, 255 when any failed.
int runManyEdits(console::Console& con, const ManyEdits& run, int jobs);

// Lists request's selection in each of paths, the file named in every line.
// Status as for the edits.
int runManyListings(console::Console& con, const listings::ListRequest& request, const std::vector<std::string>& paths,
                    int jobs);

}  // namespace runs

#include <string>
#include <vector>

#include "commandline/forms.h"
#include "commandline/option_groups.h"
#include "commandline/scenery_names.h"
#include "commandline/usage.h"
#include "listings/listing.h"
#include "runs/many_files.h"

namespace commandline {

int runList(console::Console& con, const Arguments& a, const Given& g) {
  std::vector<std::string> words = modeWords({a.list}, a, g);
  if (g.select->count() == 0 && (words.empty() || words.front().empty())) {
    return usageError(con, "--list needs the NAME of a scenery file");
  }
  listings::ListRequest request;
  if (auto format = listFormatNamed(a.format)) {
    request.format = *format;
  } else if (g.format->count() > 0) {
    return usageError(con, "the format must be text, tsv, json, svg or html, not " + quoted(a.format));
  }
  int jobs = 0;
  if (std::string wrong = jobsWanted(a, g, jobs); !wrong.empty()) return usageError(con, wrong);
  std::vector<std::string> paths;
  std::vector<std::string> objects;
  if (g.select->count() > 0) {
    std::vector<std::string> first;
    if (!a.list.empty()) first.push_back(a.list);
    std::string wrong = namesGiven(a, g, first, paths);
    if (!wrong.empty()) return usageError(con, wrong);
    objects = a.selects;
    if (paths.size() > 1 &&
        (request.format == listings::ListFormat::svg || request.format == listings::ListFormat::html)) {
      return usageError(con, "--format svg and html draw one file: name one NAME, or give text, tsv or json");
    }
  } else {
    // The first word is the NAME, the others are OBJECTs.
    objects.assign(words.begin() + 1, words.end());
  }
  if (objects.empty()) addEveryType(objects, a);
  std::string wrong = addSelection(request.selection, a.kinds, objects);
  if (wrong.empty()) wrong = addArea(request.selection, a, g);
  if (!wrong.empty()) return usageError(con, wrong);
  std::vector<std::string> found(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    if (auto refused = findInputPath(con, paths[i], found[i])) return *refused;
  }
  // With --select, the forms of many files, however many are named; a map
  // draws one file and has no such form.
  bool drawn = request.format == listings::ListFormat::svg || request.format == listings::ListFormat::html;
  if (g.select->count() > 0 && !drawn) {
    return produce(con, true, [&] { return runs::runManyListings(con, request, found, jobs); });
  }
  if (auto refused = findInputPath(con, found.empty() ? words.front() : found.front(), request.path)) return *refused;
  return produce(con, true, [&] { return listings::listObjects(con, request); });
}

}  // namespace commandline

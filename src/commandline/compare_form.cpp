#include <string>
#include <vector>

#include "commandline/forms.h"
#include "commandline/option_groups.h"
#include "commandline/scenery_names.h"
#include "commandline/usage.h"
#include "listings/compare.h"

namespace commandline {

int runCompare(console::Console& con, const Arguments& a, const Given& g) {
  const std::vector<std::string> names = modeWords(a.compareJoined, a, g);
  if (names.size() > 2) return usageError(con, "unexpected argument " + quoted(names[2]));
  listings::CompareRequest request;
  if (a.format == PLAN_FORMAT) {
    request.plan = true;
  } else if (auto format = listFormatNamed(a.format)) {
    request.format = *format;
  } else if (g.format->count() > 0) {
    return usageError(con,
                      "the format of --compare must be text, tsv, json, svg, html or plan, not " + quoted(a.format));
  }
  bool twoNamed = names.size() == 2;
  for (const std::string& name : names) twoNamed = twoNamed && !withoutExtension(name).empty();
  if (!twoNamed) return usageError(con, "--compare needs the names of two scenery files");
  if (auto refused = findInputPath(con, names[0], request.oldPath)) return *refused;
  if (auto refused = findInputPath(con, names[1], request.newPath)) return *refused;
  return produce(con, true, [&] { return listings::compareFiles(con, request); });
}

}  // namespace commandline

#include "commandline/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "common/objects.h"
#include "common/run.h"
#include "common/selection.h"
#include "common/status.h"
#include "common/words.h"
#include "edits/batch_edit.h"
#include "listings/compare.h"
#include "listings/listing.h"
#include "output/naming.h"
#include "platform/files.h"
#include "runs/many_files.h"
#include "scenery/edit_rules.h"

namespace commandline {
namespace {

using edits::EditForm;
using edits::EditRequest;
using edits::ReportFormat;

const char USAGE[] =
    "Usage: sc1resize\n"
    "       sc1resize --list NAME [OBJECT...] [--kind KIND]... [AREA]\n"
    "                 [--format text|tsv|json|svg|html]\n"
    "       sc1resize --list --select OBJECT... [--kind KIND]... [AREA]\n"
    "                 [--format text|tsv|json] [--jobs N] NAME...\n"
    "       sc1resize --compare OLD NEW [--format text|tsv|json|svg|html]\n"
    "       sc1resize --enlarge FACTOR --range NM [DESTINATION] [--force] [--dry-run]\n"
    "                 [--format text|json] [--quiet] [--kind KIND]... [AREA] NAME OBJECT...\n"
    "       sc1resize --reduce FACTOR [DESTINATION] [--force] [--dry-run]\n"
    "                 [--format text|json] [--quiet] [--kind KIND]... [AREA] NAME OBJECT...\n"
    "       sc1resize --apply PLAN [DESTINATION] [--force] [--dry-run]\n"
    "                 [--format text|json] [--quiet] NAME\n"
    "       sc1resize --enlarge FACTOR --range NM | --reduce FACTOR [DESTINATION] [--force]\n"
    "                 [--dry-run] [--format text|json] [--quiet] [--kind KIND]... [AREA]\n"
    "                 [--jobs N] --select OBJECT... NAME...\n"
    "       DESTINATION: --output NAME | --output-dir DIR | --in-place[=SUFFIX]\n"
    "       AREA: --within A1,B1,A2,B2 | --near A,B --radius R (with AREA, OBJECT\n"
    "             may be left out)\n"
    "       sc1resize --help | --version\n";

const char DESCRIPTION[] =
    "Enlarge or reduce objects in a copy of a scenery file; the file named is only\n"
    "read, unless --in-place is given.\n"
    "\n"
    "Without arguments, asks for the name of a scenery file (without \".sc1\"),\n"
    "copies it to a working copy whose name ends in \"_\", and asks which object to\n"
    "change and by how much. Answers can be typed or piped on standard input.\n"
    "\n"
    "With --enlarge or --reduce, changes every OBJECT named in NAME.sc1 without\n"
    "questions, and writes the result to a new file named as the dialogue names its\n"
    "copy (FIELD gives FIELD_.sc1), by --output or into --output-dir; only\n"
    "--in-place replaces NAME.sc1 itself. NAME may end in \".sc1\".\n"
    "\n"
    "With --apply, gives single objects the scale_code, range or range_nm that\n"
    "PLAN (a file, or - for standard input) sets, in the TSV or JSON that --list\n"
    "prints; each entry's offset must still be its object's.\n"
    "\n"
    "With --list, lists the OBJECTs named, or every object, for people or for\n"
    "programs; --format svg draws them as a map, one SVG document on standard\n"
    "output, and --format html as a page that pans, zooms and makes a plan for\n"
    "--apply. With --compare, tells what differs between two scenery files, object\n"
    "by object, also as a map of NEW. Neither writes a file.\n"
    "\n"
    "Positions A (across) and B (up) are given as the listing shows them.\n"
    "\n"
    "With --select, every argument that is no option is the NAME of a scenery\n"
    "file, and the objects are those selected: the edit or listing is made in each\n"
    "file on its own, several at once, and an edit tells one summary at the end.\n"
    "One NAME is told as several are (its name on each line, the file column, the\n"
    "files and summary JSON document, the summary): a change in 1.1.0.\n";

const char EXIT_STATUS[] =
    "Exit status: 0 when the session ends (also after out of memory) or the edit is\n"
    "written; 1 when input ends before the working copy is made, or an edit is\n"
    "refused; 2 for a wrong argument; 255 after a file could not be opened, read or\n"
    "written. --compare: 0 when the files are the same, 1 when they differ.\n"
    "With --select, over one NAME or several: 0 when every file was edited or\n"
    "listed or had nothing to change, 1 when every file was refused, 3 when some\n"
    "were refused and the others written, 255 when any failed.\n";

// The usage lines first, then what the program does, then CLI11's lists.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App*) const override { return ""; }
  std::string make_usage(const CLI::App* app, std::string) const override {
    return USAGE + ("\n" + app->get_description());
  }
  // An option of two values names both ("--compare OLD NEW"), without CLI11's
  // count; a value that can only be joined to its flag is shown joined.
  std::string make_option_opts(const CLI::Option* option) const override {
    std::string opts = CLI::Formatter::make_option_opts(option);
    if (option->get_expected_max() == 2 && opts.ends_with(" x 2")) opts.resize(opts.size() - 4);
    if (opts.starts_with(" [=")) opts.erase(0, 1);
    return opts;
  }
  // Without the marker of a flag that takes a value ("--in-place{}").
  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    std::string name = CLI::Formatter::make_option_name(option, positional);
    if (size_t marker = name.find("{}"); marker != std::string::npos) name.erase(marker, 2);
    return name;
  }
};

std::string factorList(std::span<const scenery::FactorCode> factors) {
  std::string list;
  for (size_t i = 0; i < factors.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == factors.size() ? " or " : ", ") + std::to_string(factors[i].factor);
  }
  return list;
}

// The footer: the forms of OBJECT, the types and kinds by name, the statuses.
std::string footer() {
  scenery::ObjectTypeTable table = scenery::buildObjectTypeTable();
  std::string types;
  for (int type = 2; type <= scenery::TYPE_COUNT; ++type) {
    if (!scenery::isEditableType(type)) continue;
    types += (types.empty() ? "" : ", ") + std::to_string(type) + " " + table[static_cast<size_t>(type)].typeName;
  }
  std::string text =
      "OBJECT is TYPE:NUMBER (9:3), TYPE:FIRST-LAST (9:1-20) or TYPE alone (every\n"
      "object of the type). TYPE is a number or a name, in any case:\n  " +
      types +
      ".\n"
      "Objects are numbered from 1 in their section, as --list shows them.\n"
      "\n"
      "KIND is a building kind's name, in any case, or either of its codes:\n";
  for (int8_t code = 2; code < 50; code = static_cast<int8_t>(code + 2)) {
    char line[64];
    std::snprintf(line, sizeof line, "  %2d, %2d  %s\n", code, code + 1, common::buildingKindName(code));
    text += line;
  }
  return text + "\n" + EXIT_STATUS;
}

struct Arguments {
  std::string list;
  std::string format;
  std::string enlarge;
  std::string reduce;
  std::string range;
  std::string output;
  std::vector<std::string> kinds;
  std::string within;
  std::string near;
  std::string radius;
  std::vector<std::string> compare;
  std::string outputDir;
  std::string inPlace;  // the backup's suffix, or empty
  std::string apply;
  bool force = false;
  bool dryRun = false;
  bool quiet = false;
  std::string name;
  std::vector<std::string> objects;
  std::vector<std::string> selects;
  std::string jobs;
};

// The options that the parse found, for the checks that CLI11 does not make.
struct Given {
  CLI::Option* list;
  CLI::Option* format;
  CLI::Option* enlarge;
  CLI::Option* reduce;
  CLI::Option* range;
  CLI::Option* output;
  CLI::Option* outputDir;
  CLI::Option* inPlace;
  CLI::Option* apply;
  CLI::Option* force;
  CLI::Option* dryRun;
  CLI::Option* quiet;
  CLI::Option* kind;
  CLI::Option* within;
  CLI::Option* near;
  CLI::Option* radius;
  CLI::Option* compare;
  CLI::Option* name;
  CLI::Option* select;
  CLI::Option* jobs;
};

Given declare(CLI::App& app, Arguments& a) {
  auto formatter = std::make_shared<HelpFormatter>();
  formatter->column_width(24);
  app.formatter(formatter);
  app.description(DESCRIPTION);
  app.footer(footer());
  app.set_help_flag("-h,--help", "show this help and exit");
  app.set_version_flag("-V,--version", "sc1resize " SC1RESIZE_VERSION, "show the version and exit");
  Given g{};
  // With --select, --list takes no NAME of its own.
  g.list = app.add_option("--list", a.list, "list the objects of NAME.sc1; writes nothing")
               ->type_name("NAME")
               ->expected(0, 1);
  g.format = app.add_option("--format", a.format,
                            "text (the default); tsv, json, svg or html for a listing or a comparison; "
                            "json for an edit's report")
                 ->type_name("text|tsv|json|svg|html");
  g.compare = app.add_option("--compare", a.compare, "tell what differs between two scenery files")
                  ->type_name("OLD NEW")
                  ->expected(2)
                  ->allow_extra_args(false);
  g.enlarge = app.add_option("--enlarge", a.enlarge, "enlarge by FACTOR: " + factorList(scenery::enlargeFactors()))
                  ->type_name("FACTOR");
  g.reduce = app.add_option("--reduce", a.reduce, "reduce by FACTOR: " + factorList(scenery::reduceFactors()))
                 ->type_name("FACTOR");
  g.range = app.add_option("--range", a.range,
                           "the new range in nautical miles, 1 to " + std::to_string(scenery::MAX_RANGE_MILES))
                ->type_name("NM");
  g.apply = app.add_option("--apply", a.apply, "set the values that PLAN gives, read from a file or - for input")
                ->type_name("PLAN");
  g.output = app.add_option("--output", a.output, "write to NAME.sc1 instead")->type_name("NAME");
  g.outputDir =
      app.add_option("--output-dir", a.outputDir, "write to DIR, under the input's own file name")->type_name("DIR");
  // A flag, so that a suffix is only ever taken joined to it, as sed -i takes it.
  g.inPlace = app.add_flag("--in-place{}", a.inPlace,
                           "replace NAME.sc1 itself; with SUFFIX keep the original as NAME.sc1SUFFIX")
                  ->type_name("[=SUFFIX]");
  g.force = app.add_flag("--force", a.force, "replace an existing output file");
  g.dryRun = app.add_flag("--dry-run", a.dryRun, "check and tell everything, write nothing");
  g.quiet = app.add_flag("-q,--quiet", a.quiet, "of an edit's text report, only the summary line and the messages");
  g.kind = app.add_option("--kind", a.kinds, "only buildings of this kind; may be given again for more")
               ->type_name("KIND")
               ->allow_extra_args(false);
  g.within = app.add_option("--within", a.within, "only objects in the rectangle of these opposite corners")
                 ->type_name("A1,B1,A2,B2");
  g.near = app.add_option("--near", a.near, "only objects within --radius of this point")->type_name("A,B");
  g.radius = app.add_option("--radius", a.radius, "the distance for --near, in position units")->type_name("R");
  g.select = app.add_option("-s,--select", a.selects,
                            "select OBJECT; may be given again. With it, every argument that is no option is a NAME")
                 ->type_name("OBJECT")
                 ->allow_extra_args(false);
  g.jobs = app.add_option("--jobs", a.jobs,
                          "with --select, work on N files at once; the default is the number of cores, at most 8")
               ->type_name("N");
  g.name = app.add_option("NAME", a.name, "the scenery file, with or without .sc1")->type_name("");
  app.add_option("OBJECT", a.objects, "what to change or list")->type_name("");
  return g;
}

// The forms, as the options given pick them; a mask, so that a row of the
// table below can name several.
enum Form : unsigned {
  LIST_FORM = 1,
  COMPARE_FORM = 2,
  APPLY_FORM = 4,
  ENLARGE_FORM = 8,
  REDUCE_FORM = 16,
  NO_FORM = 32,  // none of the above: nothing to do
};

// Options that the forms in forms do not take, and the words that refuse one;
// "%s" in them is the option's name. Rows are tried in order, so that the first
// problem told is the same whatever else is wrong.
struct Exclusion {
  unsigned forms;
  std::vector<CLI::Option * Given::*> options;
  const char* problem;
};

const Exclusion EXCLUSIONS[] = {
    {LIST_FORM,
     {&Given::compare, &Given::enlarge, &Given::reduce, &Given::apply, &Given::range, &Given::output, &Given::outputDir,
      &Given::inPlace, &Given::force, &Given::dryRun, &Given::quiet},
     "%s cannot be used with --list"},
    {COMPARE_FORM,
     {&Given::enlarge, &Given::reduce, &Given::apply, &Given::range, &Given::output, &Given::outputDir, &Given::inPlace,
      &Given::force, &Given::dryRun, &Given::quiet, &Given::kind, &Given::within, &Given::near, &Given::radius,
      &Given::select, &Given::jobs},
     "%s cannot be used with --compare"},
    {APPLY_FORM,
     {&Given::enlarge, &Given::reduce, &Given::range, &Given::kind, &Given::within, &Given::near, &Given::radius,
      &Given::select, &Given::jobs},
     "%s cannot be used with --apply"},
    {ENLARGE_FORM, {&Given::reduce}, "--enlarge and --reduce cannot be used together"},
    {ENLARGE_FORM | REDUCE_FORM, {&Given::compare, &Given::apply}, "%s cannot be used with --enlarge or --reduce"},
    {NO_FORM, {&Given::format}, "%s is only taken with --list, --compare or an edit"},
    {REDUCE_FORM | NO_FORM, {&Given::range}, "%s is only taken with --enlarge"},
    {NO_FORM,
     {&Given::kind, &Given::within, &Given::near, &Given::radius},
     "%s is only taken with --enlarge, --reduce or --list"},
    {NO_FORM,
     {&Given::output, &Given::outputDir, &Given::inPlace, &Given::force, &Given::dryRun, &Given::quiet, &Given::select,
      &Given::jobs},
     "%s is only taken with --enlarge, --reduce or --apply"},
};

// The form that the options given ask for, in the order that they decide it.
Form formOf(const Given& g) {
  if (g.list->count() > 0) return LIST_FORM;
  if (g.compare->count() > 0) return COMPARE_FORM;
  if (g.enlarge->count() > 0) return ENLARGE_FORM;
  if (g.reduce->count() > 0) return REDUCE_FORM;
  if (g.apply->count() > 0) return APPLY_FORM;
  return NO_FORM;
}

// The first option given that form does not take, told as its row tells it; or nothing.
std::string excludedOption(Form form, const Given& g) {
  for (const Exclusion& exclusion : EXCLUSIONS) {
    if ((exclusion.forms & form) == 0) continue;
    for (CLI::Option* Given::*member : exclusion.options) {
      CLI::Option* option = g.*member;
      if (option->count() == 0) continue;
      std::string problem = exclusion.problem;
      if (size_t name = problem.find("%s"); name != std::string::npos) problem.replace(name, 2, option->get_name());
      return problem;
    }
  }
  return "";
}

int usageError(console::Console& con, const std::string& problem) {
  std::string text = problem + "; try 'sc1resize --help'";
  console::reportProblem(con, text);
  return common::finishOutput(con, common::STATUS_USAGE);
}

// Runs form, whose product is standard output. When standard output was closed
// at the start, the form does not run at all: nothing is read or written for a
// reader that is not there. A listing ends at the first failed write to it.
template <typename Run>
int produce(console::Console& con, bool listing, Run form) {
  if (con.outClosedAtStart) {
    console::reportProblem(con, "standard output is closed; nothing was read or written");
    return common::STATUS_SYSTEM_ERROR;
  }
  con.endAtFailedWrite = listing;
  return form();
}

// CLI11's message as one line starting in lower case, like the program's own.
std::string parseProblem(const CLI::ParseError& error) {
  std::string text = error.what();
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// Whether name ends in ".sc1" in any case: such a name is taken as it is.
bool hasExtension(std::string_view name) {
  std::string_view extension = output::SCENERY_EXTENSION;
  if (name.size() < extension.size()) return false;
  std::string_view end = name.substr(name.size() - extension.size());
  for (size_t i = 0; i < end.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(end[i])) != extension[i]) return false;
  }
  return true;
}

std::string withoutExtension(std::string_view name) {
  if (hasExtension(name)) name.remove_suffix(std::string_view(output::SCENERY_EXTENSION).size());
  return std::string(name);
}

std::string sceneryPath(std::string_view name) {
  return hasExtension(name) ? std::string(name) : std::string(name) + output::SCENERY_EXTENSION;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// For the first argument that looks like a long option but is none, the
// option it most likely means: " (did you mean --enlarge?)"; else nothing.
std::string optionSuggestion(const CLI::App& app, const std::vector<std::string>& arguments) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (!argument.starts_with("--")) continue;
    std::string word = argument.substr(0, argument.find('='));
    if (std::find(names.begin(), names.end(), word) != names.end()) continue;
    std::vector<std::string_view> known(names.begin(), names.end());
    // A short word is only taken for another when less than half of it differs.
    common::NearestName nearest = common::nearestName(word, known);
    if (!nearest.name.empty() && nearest.steps * 2 < word.size()) {
      return " (did you mean " + std::string(nearest.name) + "?)";
    }
  }
  return "";
}

// Finds the file to read for a NAME given: NAME.sc1, or the name that
// output::findInput takes in its place, NAME itself among them. Returns the
// status of a refusal, told here, or nothing when path is set.
std::optional<int> findInputPath(console::Console& con, const std::string& name, std::string& path) {
  if (name == "-") {
    return usageError(con, "the scenery NAME cannot be '-': the file is read by name, not from standard input");
  }
  std::string named = sceneryPath(name);
  output::InputName found = output::findInput(named, named == name ? "" : name);
  if (!found.second.empty()) {
    console::reportProblem(con, output::ambiguousInputReason(named, found));
    return common::finishOutput(con, common::STATUS_REFUSED);
  }
  path = found.path;
  return std::nullopt;
}

// The selection's kinds, then its objects: a kind decides which types an OBJECT may name.
std::string addSelection(common::Selection& selection, const std::vector<std::string>& kinds,
                         const std::vector<std::string>& objects) {
  for (const std::string& kind : kinds) {
    std::string wrong = common::addKind(selection, kind);
    if (!wrong.empty()) return wrong;
  }
  for (const std::string& object : objects) {
    std::string wrong = common::addObject(selection, object);
    if (!wrong.empty()) return wrong;
  }
  return "";
}

// The area that --within and --near give; returns what is wrong, or nothing.
std::string addArea(common::Selection& selection, const Arguments& a, const Given& g) {
  if (g.radius->count() > 0 && g.near->count() == 0) return "--radius is only taken with --near";
  if (g.near->count() > 0 && g.radius->count() == 0) return "--near needs --radius R";
  if (g.within->count() > 0) {
    std::string wrong = common::setWithin(selection, a.within);
    if (!wrong.empty()) return wrong;
  }
  if (g.near->count() > 0) return common::setNear(selection, a.near, a.radius);
  return "";
}

bool hasArea(const Given& g) { return g.within->count() + g.near->count() + g.radius->count() > 0; }

// Every type, or every building when kinds narrow the selection.
void addEveryType(std::vector<std::string>& objects, const Arguments& a) {
  for (int type : common::EDITABLE_TYPES) {
    if (a.kinds.empty() || type == scenery::BUILDING_TYPE) objects.push_back(std::to_string(type));
  }
}

// With --select, every positional argument is a NAME, each expanded where the
// shell leaves patterns to the program, with ".sc1" where it has none.
std::string namesGiven(const Arguments& a, const Given& g, std::vector<std::string> given,
                       std::vector<std::string>& paths) {
  if (g.name->count() > 0) given.push_back(a.name);
  given.insert(given.end(), a.objects.begin(), a.objects.end());
  for (const std::string& name : given) {
    if (withoutExtension(name).empty()) return "the scenery NAME is empty";
    // "*" stands for the scenery files, as a NAME stands for NAME.sc1; any
    // other NAME is found as a single one is.
    if (name.find_first_of("*?") == std::string::npos) {
      paths.push_back(name);
      continue;
    }
    for (const std::string& found : platform::expandNamePattern(sceneryPath(name))) paths.push_back(found);
  }
  if (paths.empty()) return "no NAME given: name the scenery files after the selection";
  return "";
}

std::string jobsWanted(const Arguments& a, const Given& g, int& jobs) {
  jobs = defaultJobs();
  if (g.jobs->count() == 0) return "";
  if (g.select->count() == 0) return "--jobs is only taken with --select";
  int32_t wanted = 0;
  if (!common::parseWholeNumber(a.jobs, wanted) || wanted < 1 || wanted > maxJobs()) {
    return "--jobs must be a whole number from 1 to " + std::to_string(maxJobs()) + ", not " + quoted(a.jobs);
  }
  jobs = wanted;
  return "";
}

int runList(console::Console& con, const Arguments& a, const Given& g) {
  if (a.list.empty() && g.select->count() == 0) return usageError(con, "--list needs the NAME of a scenery file");
  ListRequest request;
  if (a.format == "tsv") {
    request.format = ListFormat::tsv;
  } else if (a.format == "json") {
    request.format = ListFormat::json;
  } else if (a.format == "svg") {
    request.format = ListFormat::svg;
  } else if (a.format == "html") {
    request.format = ListFormat::html;
  } else if (g.format->count() > 0 && a.format != "text") {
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
    if (paths.size() > 1 && (request.format == ListFormat::svg || request.format == ListFormat::html)) {
      return usageError(con, "--format svg and html draw one file: name one NAME, or give text, tsv or json");
    }
  } else {
    // After --list NAME, the first word that is no option is an OBJECT too.
    if (g.name->count() > 0) objects.push_back(a.name);
    objects.insert(objects.end(), a.objects.begin(), a.objects.end());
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
  bool drawn = request.format == ListFormat::svg || request.format == ListFormat::html;
  if (g.select->count() > 0 && !drawn) {
    return produce(con, true, [&] { return runManyListings(con, request, found, jobs); });
  }
  if (auto refused = findInputPath(con, found.empty() ? a.list : found.front(), request.path)) return *refused;
  return produce(con, true, [&] { return listObjects(con, request); });
}

int runCompare(console::Console& con, const Arguments& a, const Given& g) {
  if (g.name->count() > 0) return usageError(con, "unexpected argument " + quoted(a.name));
  CompareRequest request;
  if (a.format == "tsv") {
    request.format = ListFormat::tsv;
  } else if (a.format == "json") {
    request.format = ListFormat::json;
  } else if (a.format == "svg") {
    request.format = ListFormat::svg;
  } else if (a.format == "html") {
    request.format = ListFormat::html;
  } else if (g.format->count() > 0 && a.format != "text") {
    return usageError(con, "the format of --compare must be text, tsv, json, svg or html, not " + quoted(a.format));
  }
  for (const std::string& name : a.compare) {
    if (withoutExtension(name).empty()) return usageError(con, "--compare needs the names of two scenery files");
  }
  if (auto refused = findInputPath(con, a.compare[0], request.oldPath)) return *refused;
  if (auto refused = findInputPath(con, a.compare[1], request.newPath)) return *refused;
  return produce(con, true, [&] { return compareFiles(con, request); });
}

// Without --list, --enlarge or --reduce there is nothing to do.
int nothingToDo(console::Console& con, const Arguments& a, const Given& g) {
  if (g.name->count() > 0) {
    return usageError(con, quoted(a.name) + " needs --enlarge, --reduce or --apply, or --list to list its objects");
  }
  return usageError(con, "nothing to do: give --list, --enlarge, --reduce or --apply, or no argument for the dialogue");
}

// The report format and where the result goes, for every edit whose input
// is found; returns what is wrong, or nothing.
std::string setDestination(const Arguments& a, const Given& g, EditRequest& request) {
  if (g.format->count() > 0) {
    if (a.format == "json") {
      request.report = ReportFormat::json;
    } else if (a.format != "text") {
      return "an edit's format must be text or json, not " + quoted(a.format);
    }
  }
  if (g.output->count() + g.outputDir->count() + g.inPlace->count() > 1) {
    return "--output, --output-dir and --in-place cannot be used together";
  }
  if (g.output->count() > 0 && a.output == "-") {
    return "--output cannot be '-': the new file is made beside its name, not on standard output";
  }
  if (g.output->count() > 0 && withoutExtension(a.output).empty()) return "the --output NAME is empty";
  if (g.outputDir->count() > 0 && a.outputDir.empty()) return "the --output-dir DIR is empty";
  if (g.output->count() > 0) {
    request.outputPath = sceneryPath(a.output);
  } else if (g.outputDir->count() > 0) {
    // The input's own name, without its folders as this system writes them.
    std::string_view separators = platform::FOLDER_SEPARATORS;
    size_t slash = request.inputPath.find_last_of(separators);
    std::string base = slash == std::string::npos ? request.inputPath : request.inputPath.substr(slash + 1);
    bool endsInSeparator = separators.find(a.outputDir.back()) != std::string_view::npos;
    request.outputPath = a.outputDir + (endsInSeparator ? "" : "/") + base;
    request.folderToMake = a.outputDir;
  } else if (g.inPlace->count() > 0) {
    request.inPlace = true;
    request.outputPath = request.inputPath;
    if (!a.inPlace.empty()) request.backupPath = request.inputPath + a.inPlace;
  } else {
    request.outputPath = output::outputBaseName(withoutExtension(a.name)) + output::SCENERY_EXTENSION;
  }
  request.force = a.force;
  request.dryRun = a.dryRun;
  request.quiet = a.quiet;
  return "";
}

int runApply(console::Console& con, const Arguments& a, const Given& g) {
  if (a.apply.empty()) return usageError(con, "--apply needs a PLAN: a file, or - for standard input");
  if (g.name->count() == 0) return usageError(con, "no NAME given: name the scenery file the plan is for");
  if (withoutExtension(a.name).empty()) return usageError(con, "the scenery NAME is empty");
  if (!a.objects.empty()) {
    return usageError(con, "unexpected argument " + quoted(a.objects.front()) + ": the plan names the objects");
  }
  EditRequest request;
  request.form = EditForm::plan;
  if (auto refused = findInputPath(con, a.name, request.inputPath)) return *refused;
  std::string wrong = setDestination(a, g, request);
  if (!wrong.empty()) return usageError(con, wrong);
  return produce(con, false, [&] { return runPlannedEdit(con, request, a.apply); });
}

// The edit of every NAME, with the objects of --select: each file's request
// made as a single edit's, and the whole checked before anything is written.
// One NAME too is told as many are, so that a script over a pattern reads the
// same whatever the pattern matches.
int runEdits(console::Console& con, const Arguments& a, const Given& g, const EditRequest& edit) {
  int jobs = 0;
  if (std::string wrong = jobsWanted(a, g, jobs); !wrong.empty()) return usageError(con, wrong);
  std::vector<std::string> paths;
  if (std::string wrong = namesGiven(a, g, {}, paths); !wrong.empty()) return usageError(con, wrong);
  if (paths.size() > 1 && g.output->count() > 0) {
    return usageError(con, "--output names the file of one NAME: give --output-dir DIR or --in-place for several");
  }
  EditRequest model = edit;
  std::string wrong = addSelection(model.selection, a.kinds, a.selects);
  if (wrong.empty()) wrong = addArea(model.selection, a, g);
  if (!wrong.empty()) return usageError(con, wrong);
  std::vector<EditRequest> requests;
  for (const std::string& path : paths) {
    Arguments one = a;
    one.name = path;
    EditRequest request = model;
    if (auto refused = findInputPath(con, path, request.inputPath)) return *refused;
    wrong = setDestination(one, g, request);
    if (!wrong.empty()) return usageError(con, wrong);
    requests.push_back(std::move(request));
  }
  wrong = conflictingFiles(requests);
  if (!wrong.empty()) return usageError(con, wrong);
  return produce(con, false, [&] { return runManyEdits(con, requests, jobs); });
}

int runEdit(console::Console& con, const Arguments& a, const Given& g) {
  bool enlarge = g.enlarge->count() > 0;
  if (enlarge && g.range->count() == 0) return usageError(con, "--enlarge needs --range NM");

  EditRequest request;
  request.form = enlarge ? EditForm::enlarge : EditForm::reduce;
  int32_t factor = 0;
  const std::string& factorText = enlarge ? a.enlarge : a.reduce;
  uint8_t code = 0;
  if (common::parseWholeNumber(factorText, factor))
    code = enlarge ? scenery::enlargeScaleCode(factor) : scenery::reduceScaleCode(factor);
  if (code == 0) {
    std::string which = enlarge ? "enlargement factor must be " + factorList(scenery::enlargeFactors())
                                : "reduction factor must be " + factorList(scenery::reduceFactors());
    return usageError(con, "the " + which + ", not " + quoted(factorText));
  }
  request.edit.scaleCode = code;
  if (enlarge) {
    int32_t miles = 0;
    if (!common::parseWholeNumber(a.range, miles) || miles < 1 || miles > scenery::MAX_RANGE_MILES) {
      return usageError(con, "the range must be a whole number of nautical miles from 1 to " +
                                 std::to_string(scenery::MAX_RANGE_MILES) + ", not " + quoted(a.range));
    }
    request.edit.range = scenery::rangeValue(static_cast<int16_t>(miles));
  }

  if (g.select->count() > 0) return runEdits(con, a, g, request);
  if (g.name->count() == 0) return usageError(con, "no NAME given: name the scenery file and the objects to change");
  if (withoutExtension(a.name).empty()) return usageError(con, "the scenery NAME is empty");
  std::vector<std::string> objects = a.objects;
  if (objects.empty() && !hasArea(g)) {
    return usageError(con, "no OBJECT given: name what to change in " + sceneryPath(a.name));
  }
  if (objects.empty()) addEveryType(objects, a);
  std::string wrong = addSelection(request.selection, a.kinds, objects);
  if (wrong.empty()) wrong = addArea(request.selection, a, g);
  if (!wrong.empty()) return usageError(con, wrong);
  if (auto refused = findInputPath(con, a.name, request.inputPath)) return *refused;
  wrong = setDestination(a, g, request);
  if (!wrong.empty()) return usageError(con, wrong);
  return produce(con, false, [&] { return edits::runBatchEdit(con, request); });
}

}  // namespace

int runCommandLine(console::Console& con, const std::vector<std::string>& arguments) {
  con.errorPrefix = "sc1resize: ";
  static const std::string outputFailure = common::namedFailure("standard output", "Write error:");
  con.outputFailure = outputFailure.c_str();
  Arguments a;
  CLI::App app;
  Given g = declare(app, a);
  try {
    // CLI11 takes the arguments last first.
    app.parse(std::vector<std::string>(arguments.rbegin(), arguments.rend()));
  } catch (const CLI::CallForHelp&) {
    if (arguments.size() != 1) return usageError(con, "--help is taken alone");
    return produce(con, false, [&] {
      console::print(con, app.help("sc1resize").c_str());
      return common::finishOutput(con, 0);
    });
  } catch (const CLI::CallForVersion& version) {
    if (arguments.size() != 1) return usageError(con, "--version is taken alone");
    return produce(con, false, [&] {
      console::printLine(con, version.what());
      return common::finishOutput(con, 0);
    });
  } catch (const CLI::ParseError& error) {
    return usageError(con, parseProblem(error) + optionSuggestion(app, arguments));
  }
  Form form = formOf(g);
  if (std::string wrong = excludedOption(form, g); !wrong.empty()) return usageError(con, wrong);
  switch (form) {
    case LIST_FORM:
      return runList(con, a, g);
    case COMPARE_FORM:
      return runCompare(con, a, g);
    case APPLY_FORM:
      return runApply(con, a, g);
    case ENLARGE_FORM:
    case REDUCE_FORM:
      return runEdit(con, a, g);
    case NO_FORM:
      break;
  }
  return nothingToDo(con, a, g);
}

}  // namespace commandline

#include "commandline/help.h"

#include <cstdio>
#include <memory>

#include "common/objects.h"

namespace commandline {
namespace {

const char USAGE[] =
    "Usage: sc1resize\n"
    "       sc1resize --list NAME [OBJECT...] [--kind KIND]... [AREA]\n"
    "                 [--format text|tsv|json|svg|html]\n"
    "       sc1resize --list --select OBJECT... [--kind KIND]... [AREA]\n"
    "                 [--format text|tsv|json] [--jobs N] NAME...\n"
    "       sc1resize --compare OLD NEW [--format text|tsv|json|svg|html|plan]\n"
    "       sc1resize --enlarge FACTOR --range NM [DESTINATION] [--force] [--dry-run]\n"
    "                 [--format text|json] [--quiet] [--kind KIND]... [AREA] NAME OBJECT...\n"
    "       sc1resize --reduce FACTOR [DESTINATION] [--force] [--dry-run]\n"
    "                 [--format text|json] [--quiet] [--kind KIND]... [AREA] NAME OBJECT...\n"
    "       sc1resize --apply PLAN [--match place] [DESTINATION] [--force] [--dry-run]\n"
    "                 [--format text|json] [--quiet] NAME\n"
    "       sc1resize --enlarge FACTOR --range NM | --reduce FACTOR [DESTINATION] [--force]\n"
    "                 [--dry-run] [--format text|json] [--quiet] [--kind KIND]... [AREA]\n"
    "                 [--jobs N] --select OBJECT... NAME...\n"
    "       DESTINATION: --output NAME | --output-dir DIR | --in-place[=SUFFIX]\n"
    "       AREA: --within A1,B1,A2,B2 | --near A,B --radius R (with AREA, OBJECT\n"
    "             may be left out)\n"
    "       sc1resize --help | --version\n"
    "       The options may stand anywhere among the NAMEs, OBJECTs, OLD and NEW;\n"
    "       after -- every word is a NAME or OBJECT, even one beginning with a dash.\n";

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
    "prints; each entry's offset must still be its object's. With --match place,\n"
    "each row's object is found by its type, raw position and kind instead, in\n"
    "another version of the file; --compare OLD EDITED --format plan makes such a plan.\n"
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
    "--apply --match place: 0 when every row was applied, 3 when some were left out\n"
    "(not found, or ambiguous) and the others written, 1 when none could be applied.\n"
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
  // A value that can only be joined to its flag is shown joined.
  std::string make_option_opts(const CLI::Option* option) const override {
    std::string opts = CLI::Formatter::make_option_opts(option);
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

}  // namespace

std::string factorList(std::span<const scenery::FactorCode> factors) {
  std::string list;
  for (size_t i = 0; i < factors.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == factors.size() ? " or " : ", ") + std::to_string(factors[i].factor);
  }
  return list;
}

void describeProgram(CLI::App& app) {
  auto formatter = std::make_shared<HelpFormatter>();
  formatter->column_width(24);
  app.formatter(formatter);
  app.description(DESCRIPTION);
  app.footer(footer());
  app.set_help_flag("-h,--help", "show this help and exit");
  app.set_version_flag("-V,--version", "sc1resize " SC1RESIZE_VERSION, "show the version and exit");
}

}  // namespace commandline

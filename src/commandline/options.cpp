#include "commandline/options.h"

#include "commandline/help.h"
#include "scenery/edit_rules.h"

namespace commandline {

Given declare(CLI::App& app, Arguments& a) {
  describeProgram(app);
  Given g{};
  // --list and --compare are modes, as --enlarge is one: their NAMEs are words
  // that are no option, wherever they stand. As earlier versions took them, a
  // word right after --list is its NAME (so that "9:3 --list FIELD" lists
  // FIELD), and NAMEs joined to either (--list=FIELD, --compare=OLD) are taken.
  g.list =
      app.add_option("--list", a.list, "list the objects of NAME.sc1; writes nothing")->type_name("")->expected(0, 1);
  g.format = app.add_option("--format", a.format,
                            "text (the default); tsv, json, svg or html for a listing or a comparison; "
                            "plan for a comparison as a plan for --apply; json for an edit's report")
                 ->type_name("text|tsv|json|svg|html");
  g.compare = app.add_flag("--compare{}", a.compareJoined, "tell what differs between two scenery files, OLD and NEW");
  g.enlarge = app.add_option("--enlarge", a.enlarge, "enlarge by FACTOR: " + factorList(scenery::enlargeFactors()))
                  ->type_name("FACTOR");
  g.reduce = app.add_option("--reduce", a.reduce, "reduce by FACTOR: " + factorList(scenery::reduceFactors()))
                 ->type_name("FACTOR");
  g.range = app.add_option("--range", a.range,
                           "the new range in nautical miles, 1 to " + std::to_string(scenery::MAX_RANGE_MILES))
                ->type_name("NM");
  g.apply = app.add_option("--apply", a.apply, "set the values that PLAN gives, read from a file or - for input")
                ->type_name("PLAN");
  g.match = app.add_option("--match", a.match,
                           "with place, --apply finds each row's object by its type, raw position and kind, "
                           "not by its offset: for another version of the file")
                ->type_name("place");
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

std::vector<std::string> modeWords(const std::vector<std::string>& joined, const Arguments& a, const Given& g) {
  std::vector<std::string> words;
  for (const std::string& word : joined) {
    if (!word.empty()) words.push_back(word);
  }
  if (g.name->count() > 0) words.push_back(a.name);
  words.insert(words.end(), a.objects.begin(), a.objects.end());
  return words;
}

}  // namespace commandline

// The options in any order: every form of the command line given in orders
// other than the help's gives the same standard output, status and files;
// -- before a NAME that begins with a dash; a long option written with one
// dash gets the nearest one suggested.
#include <filesystem>
#include <map>

#include "support/fixtures.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;
namespace fs = std::filesystem;

// A plan that sets 9:3 of the example (at offset 300).
const char PLAN[] = "type\tnumber\toffset\tscale_code\trange\n9\t3\t300\t6\t\n";

// What a run gave: its streams, its status and every file left in its folder.
struct Outcome {
  RunResult run;
  std::map<std::string, Bytes> files;
};

// Runs args in a fresh folder holding FIELD.sc1 (the example), OTHER.sc1
// (which differs from it), -dash.sc1 (the example under a name that begins
// with a dash) and plan.tsv; each run starts from the same folder.
Outcome runFresh(const std::vector<std::string>& args) {
  TempDir dir;
  dir.write("FIELD.sc1", sceneryimage::makeExampleScenery());
  dir.write("OTHER.sc1", sceneryimage::makeScenery({{2, {sceneryimage::makeRecord(2, {})}},
                                                    {9, {sceneryimage::makeRecord(9, {.buildingKind = 40})}}}));
  dir.write("-dash.sc1", sceneryimage::makeExampleScenery());
  dir.write("plan.tsv", Bytes(PLAN, PLAN + sizeof PLAN - 1));
  std::vector<std::string> argv = {SC1RESIZE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  Outcome outcome{run(argv, "", {.cwd = dir.path()}), {}};
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.is_regular_file()) {
      outcome.files[fs::relative(entry.path(), dir.path()).generic_string()] =
          sceneryimage::readFile(entry.path().string());
    }
  }
  return outcome;
}

struct OrderCase {
  const char* form;
  std::vector<std::string> documented;  // in the order that the help shows
  std::vector<std::vector<std::string>> others;
  int status;
};

const std::string WITHIN = "16380,16380,16390,16390";

const OrderCase ORDER_CASES[] = {
    {"a listing", {"--list", "FIELD"}, {{"FIELD", "--list"}, {"--list=FIELD"}, {"--list", "--", "FIELD"}}, 0},
    {"a listing of objects, kinds, an area and a format",
     {"--list", "FIELD", "9", "--kind", "40", "--within", WITHIN, "--format", "tsv"},
     {{"--list", "--format", "tsv", "FIELD", "9", "--kind", "40", "--within", WITHIN},
      {"--format", "tsv", "--list", "--kind", "40", "FIELD", "9", "--within", WITHIN},
      {"--list", "--kind", "40", "FIELD", "--format", "tsv", "9", "--within", WITHIN},
      {"FIELD", "9", "--list", "--format=tsv", "--kind=40", "--within=" + WITHIN},
      {"--kind", "40", "--within", WITHIN, "FIELD", "--format", "tsv", "9", "--list"},
      {"--list=FIELD", "--format", "tsv", "9", "--kind", "40", "--within", WITHIN},
      {"--format", "tsv", "9", "--list=FIELD", "--within", WITHIN, "--kind", "40"},
      // As earlier versions took it, the word right after --list is its NAME.
      {"9", "--format", "tsv", "--list", "FIELD", "--kind", "40", "--within", WITHIN},
      {"--list", "--format", "tsv", "--kind", "40", "--within", WITHIN, "--", "FIELD", "9"}},
     0},
    {"a map",
     {"--list", "FIELD", "--format", "svg"},
     {{"--format", "svg", "FIELD", "--list"}, {"--list", "--format=svg", "--", "FIELD"}},
     0},
    {"a listing of many files",
     {"--list", "--select", "9:1", "--kind", "40", "--format", "tsv", "--jobs", "1", "FIELD", "OTHER"},
     {{"FIELD", "--format", "tsv", "OTHER", "--list", "-s", "9:1", "--kind", "40", "--jobs", "1"},
      {"--list=FIELD", "-s9:1", "OTHER", "--format=tsv", "--jobs=1", "--kind=40"},
      {"--select", "9:1", "--list", "FIELD", "--jobs", "1", "--kind", "40", "OTHER", "--format", "tsv"},
      {"OTHER", "--list", "FIELD", "-s", "9:1", "--jobs", "1", "--kind", "40", "--format", "tsv"},
      {"--list", "--select", "9:1", "--kind", "40", "--format", "tsv", "--jobs", "1", "--", "FIELD", "OTHER"}},
     0},
    {"a comparison",
     {"--compare", "FIELD", "OTHER"},
     {{"FIELD", "--compare", "OTHER"},
      {"FIELD", "OTHER", "--compare"},
      {"--compare=FIELD", "OTHER"},
      {"--compare=FIELD", "--compare=OTHER"},
      {"--compare", "--", "FIELD", "OTHER"}},
     1},
    {"a comparison in a format",
     {"--compare", "FIELD", "OTHER", "--format", "tsv"},
     {{"--compare", "--format", "tsv", "FIELD", "OTHER"},
      {"--format", "tsv", "FIELD", "--compare", "OTHER"},
      {"FIELD", "OTHER", "--compare", "--format=tsv"},
      {"--compare=FIELD", "OTHER", "--format", "tsv"},
      {"--compare=FIELD", "--format", "tsv", "OTHER"},
      {"--format", "tsv", "--compare", "--", "FIELD", "OTHER"}},
     1},
    {"an enlargement",
     {"--enlarge", "4", "--range", "10", "--output", "NEW", "--format", "json", "--kind", "40", "FIELD", "9"},
     {{"FIELD", "9", "--kind", "40", "--range", "10", "--enlarge", "4", "--format", "json", "--output", "NEW"},
      {"--output=NEW", "FIELD", "--enlarge=4", "9", "--range=10", "--kind=40", "--format=json"},
      {"--enlarge", "4", "--range", "10", "--output", "NEW", "--format", "json", "--kind", "40", "--", "FIELD", "9"}},
     0},
    {"a reduction in place",
     {"--reduce", "4", "--in-place=.orig", "--quiet", "FIELD", "9:1-2"},
     {{"FIELD", "-q", "9:1-2", "--in-place=.orig", "--reduce", "4"},
      {"--quiet", "FIELD", "--reduce", "4", "9:1-2", "--in-place=.orig"}},
     0},
    {"an edit of an area",
     {"--reduce", "4", "--near", "16384,16384", "--radius", "3", "FIELD"},
     {{"--near", "16384,16384", "FIELD", "--radius", "3", "--reduce", "4"},
      {"FIELD", "--reduce=4", "--radius=3", "--near=16384,16384"}},
     0},
    {"a dry run",
     {"--reduce", "4", "--dry-run", "--force", "FIELD", "9"},
     {{"FIELD", "--dry-run", "9", "--reduce", "4", "--force"},
      {"--dry-run", "--force", "--reduce", "4", "--", "FIELD", "9"}},
     0},
    {"a plan",
     {"--apply", "plan.tsv", "--output-dir", "out", "--format", "json", "FIELD"},
     {{"FIELD", "--format", "json", "--apply", "plan.tsv", "--output-dir", "out"},
      {"--output-dir=out", "FIELD", "--apply=plan.tsv", "--format=json"},
      {"--apply", "plan.tsv", "--output-dir", "out", "--format", "json", "--", "FIELD"}},
     0},
    {"a plan's dry run",
     {"--apply", "plan.tsv", "--dry-run", "FIELD"},
     {{"--dry-run", "FIELD", "--apply", "plan.tsv"}, {"FIELD", "--apply", "plan.tsv", "--dry-run"}},
     0},
    {"an edit of many files",
     {"--enlarge", "4", "--range", "10", "--output-dir", "out", "--jobs", "1", "--select", "9:1", "FIELD", "OTHER"},
     {{"FIELD", "--select", "9:1", "OTHER", "--output-dir", "out", "--enlarge", "4", "--jobs", "1", "--range", "10"},
      {"-s9:1", "--range=10", "FIELD", "--enlarge=4", "OTHER", "--jobs=1", "--output-dir=out"},
      {"--enlarge", "4", "--range", "10", "--output-dir", "out", "--jobs", "1", "--select", "9:1", "--", "FIELD",
       "OTHER"}},
     0},
};

TEST(OptionOrder, EveryOrderGivesWhatTheDocumentedOrderGives) {
  for (const OrderCase& c : ORDER_CASES) {
    SCOPED_TRACE(c.form);
    Outcome documented = runFresh(c.documented);
    ASSERT_EQ(documented.run.exitStatus, c.status) << joined(c.documented) << "\n" << documented.run.err;
    ASSERT_NE(documented.run.out, "") << joined(c.documented);
    for (const auto& args : c.others) {
      SCOPED_TRACE(joined(args));
      Outcome other = runFresh(args);
      EXPECT_EQ(other.run.exitStatus, documented.run.exitStatus) << other.run.err;
      EXPECT_EQ(other.run.out, documented.run.out);
      EXPECT_EQ(other.run.err, documented.run.err);
      EXPECT_EQ(other.files, documented.files);
    }
  }
}

// Every occurrence of from in text replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(OptionOrder, AfterTwoDashesANameMayBeginWithADash) {
  // Each form of -dash gives what the same form of FIELD gives, under the
  // other name: -dash.sc1 is the example as FIELD.sc1 is.
  struct Case {
    std::vector<std::string> dash;
    std::vector<std::string> field;
  } cases[] = {
      {{"--list", "--", "-dash"}, {"--list", "FIELD"}},
      {{"--list", "--", "-dash", "9:2"}, {"--list", "FIELD", "9:2"}},
      {{"--format", "json", "--list", "--", "-dash"}, {"--list", "FIELD", "--format", "json"}},
      {{"--list", "--format", "tsv", "--", "-dash", "9:2"}, {"--list", "FIELD", "9:2", "--format", "tsv"}},
      {{"--list", "--select", "9:1", "--", "-dash"}, {"--list", "--select", "9:1", "FIELD"}},
      {{"--compare", "--", "-dash", "OTHER"}, {"--compare", "FIELD", "OTHER"}},
      {{"--reduce", "4", "--", "-dash", "9:1"}, {"--reduce", "4", "FIELD", "9:1"}},
      {{"--enlarge", "4", "--range", "10", "--in-place", "--", "-dash", "9"},
       {"--enlarge", "4", "--range", "10", "--in-place", "FIELD", "9"}},
      {{"--apply", "plan.tsv", "--", "-dash"}, {"--apply", "plan.tsv", "FIELD"}},
      {{"--reduce", "4", "-s", "9:1", "--dry-run", "--", "-dash"},
       {"--reduce", "4", "-s", "9:1", "--dry-run", "FIELD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.dash));
    Outcome dash = runFresh(c.dash);
    Outcome field = runFresh(c.field);
    EXPECT_EQ(dash.run.exitStatus, field.run.exitStatus) << dash.run.err;
    EXPECT_EQ(dash.run.out, replaced(field.run.out, "FIELD", "-dash"));
    EXPECT_EQ(dash.run.err, replaced(field.run.err, "FIELD", "-dash"));
    // The same files, FIELD's and -dash's bytes and names swapped.
    std::map<std::string, Bytes> swapped;
    for (const auto& [name, bytes] : field.files) {
      std::string other = name.starts_with("FIELD")   ? replaced(name, "FIELD", "-dash")
                          : name.starts_with("-dash") ? replaced(name, "-dash", "FIELD")
                                                      : name;
      swapped[other] = bytes;
    }
    EXPECT_EQ(dash.files, swapped);
  }
  // Without --, such a NAME is an option that does not exist.
  Outcome refused = runFresh({"--list", "-dash"});
  EXPECT_EQ(refused.run.exitStatus, 2);
  EXPECT_EQ(refused.run.out, "");
  EXPECT_NE(refused.run.err.find("-dash"), std::string::npos) << refused.run.err;
}

TEST(OptionOrder, ALongOptionWithOneDashGetsTheLongOneSuggested) {
  struct Case {
    std::vector<std::string> args;
    const char* written;
    const char* suggested;  // nullptr: none is near enough
  } cases[] = {
      {{"-enlarge", "4", "--range", "3", "FIELD", "9"}, "-enlarge", "--enlarge"},
      {{"--enlarge", "4", "-range", "3", "FIELD", "9"}, "-range", "--range"},
      {{"-enlage", "4", "--range", "3", "FIELD", "9"}, "-enlage", "--enlarge"},
      {{"-list", "FIELD"}, "-list", "--list"},
      {{"--list", "FIELD", "-format=tsv"}, "-format=tsv", "--format"},
      {{"--compare", "FIELD", "OTHER", "-fromat", "tsv"}, "-fromat", "--format"},
      // Taken for short options, -q then -u..., and -s with the value "elect".
      {{"--reduce", "4", "-quiet", "FIELD", "9"}, "-quiet", "--quiet"},
      {{"--reduce", "4", "-select", "9", "FIELD"}, "-select", "--select"},
      {{"--reduce", "4", "-dry-run", "FIELD", "9"}, "-dry-run", "--dry-run"},
      {{"--list", "FIELD", "-x"}, "-x", nullptr},
      {{"--list", "FIELD", "-frobnicate"}, "-frobnicate", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    Outcome r = runFresh(c.args);
    EXPECT_EQ(r.run.exitStatus, 2);
    EXPECT_EQ(r.run.out, "");
    EXPECT_EQ(countOf(r.run.err, "\n"), 1) << r.run.err;
    EXPECT_NE(r.run.err.find(c.written), std::string::npos) << r.run.err;
    if (c.suggested != nullptr) {
      EXPECT_NE(r.run.err.find(std::string("(did you mean ") + c.suggested + "?)"), std::string::npos) << r.run.err;
    } else {
      EXPECT_EQ(r.run.err.find("did you mean"), std::string::npos) << r.run.err;
    }
    EXPECT_EQ(r.files.count("FIELD_.sc1"), 0u);
  }
}

}  // namespace

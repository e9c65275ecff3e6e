// What the command line tells and leaves out: --quiet, the option a misspelt
// one most likely means, and plan values shown whole in the messages.
#include "support/fixtures.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

class Messages : public SceneryFolder {
 protected:
  // Copies by iterators, so a zero byte inside the text reaches the file as well; the last test
  // here relies on that.
  void writePlan(const std::string& name, const std::string& text) { dir.write(name, Bytes(text.begin(), text.end())); }
};

// Each case runs without and then with the option: the summary must be the tail of the full output
// and the whole of the quiet one. The edit in place stands last because it rewrites FIELD.sc1,
// which the other cases read.
TEST_F(Messages, QuietLeavesOnlyTheSummaryLineAndTheMessages) {
  writePlan("plan.tsv", "type\tnumber\toffset\tscale_code\n9\t3\t300\t6\n9\t1\t227\t2\n");
  struct Case {
    std::vector<std::string> args;
    std::string summary;
  } cases[] = {
      {{"--enlarge", "16", "--range", "10", "--output", "BIG", "FIELD", "building"},
       "BIG.sc1 written: 4 objects changed, 1 skipped\n"},
      {{"--reduce", "4", "--dry-run", "FIELD", "9"},
       "FIELD_.sc1 not written (dry run): 4 objects would be changed, 1 skipped\n"},
      {{"--apply", "plan.tsv", "--output", "PLANNED", "FIELD"}, "PLANNED.sc1 written: 2 objects changed, 0 skipped\n"},
      {{"--reduce", "1", "--in-place=.orig", "FIELD", "9:3"}, "FIELD.sc1 written: 1 object changed, 0 skipped\n"},
  };
  for (const Case& c : cases) {
    for (const char* quiet : {"--quiet", "-q"}) {
      SCOPED_TRACE(joined(c.args) + " " + quiet);
      // --force, so that what one run wrote does not refuse the next.
      std::vector<std::string> args = c.args;
      args.insert(args.begin(), "--force");
      RunResult told = runWith(args);
      args.insert(args.begin(), quiet);
      RunResult quietly = runWith(args);
      EXPECT_EQ(told.exitStatus, 0) << told.err;
      EXPECT_EQ(quietly.exitStatus, 0) << quietly.err;
      // The full output must have more than the summary line; otherwise there would be nothing to
      // leave out and the comparison below would prove nothing.
      EXPECT_GT(countOf(told.out, "\n"), 1) << told.out;
      EXPECT_TRUE(told.out.ends_with(c.summary)) << told.out;
      EXPECT_EQ(quietly.out, c.summary);
      EXPECT_EQ(quietly.err, told.err);
    }
  }
}

// Both are dry runs, so the second starts from the same FIELD.sc1 and the reports can be compared
// byte for byte.
TEST_F(Messages, QuietChangesNoJsonReport) {
  RunResult report = runWith({"--reduce", "4", "--dry-run", "--format", "json", "FIELD", "9"});
  RunResult quiet = runWith({"--reduce", "4", "--dry-run", "--format", "json", "-q", "FIELD", "9"});
  EXPECT_EQ(report.exitStatus, 0);
  EXPECT_EQ(quiet.exitStatus, 0);
  EXPECT_EQ(quiet.out, report.out);
  EXPECT_EQ(quiet.err, report.err);
}

TEST_F(Messages, QuietIsAUsageErrorWhereNothingIsEdited) {
  const std::vector<std::vector<std::string>> cases = {
      {"--list", "FIELD", "--quiet"},
      {"-q", "--list", "FIELD", "--format", "tsv"},
      {"--compare", "FIELD", "FIELD", "-q"},
      {"--quiet", "FIELD"},
      {"--quiet"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(joined(args));
    RunResult r = runWith(args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(countOf(r.err, "\n"), 1);
    // The long spelling is expected even where -q was typed, so the message cannot simply echo the
    // argument.
    EXPECT_NE(r.err.find("--quiet "), std::string::npos) << r.err;
  }
}

// A near miss may be a letter left out (--enlage), two swapped (--rnage), a missing hyphen or a
// capital letter. With or without a suggestion it stays a usage error, status 2.
TEST_F(Messages, AMisspeltOptionGetsTheNearestOneSuggested) {
  struct Case {
    std::vector<std::string> args;
    const char* misspelt;
    const char* suggested;  // nullptr: none is near enough
  } cases[] = {
      {{"--enlage", "4", "--range", "3", "FIELD", "9"}, "--enlage", "--enlarge"},
      {{"--enlarge", "4", "--rnage", "3", "FIELD", "9"}, "--rnage", "--range"},
      {{"--lsit", "FIELD"}, "--lsit", "--list"},
      {{"--reduce", "4", "--dryrun", "FIELD", "9"}, "--dryrun", "--dry-run"},
      {{"--reduce", "4", "--in-plase=.orig", "FIELD", "9"}, "--in-plase=.orig", "--in-place"},
      {{"--list", "FIELD", "--Format", "tsv"}, "--Format", "--format"},
      {{"--reduce", "4", "--quite", "FIELD", "9"}, "--quite", "--quiet"},
      {{"--frobnicate"}, "--frobnicate", nullptr},
      {{"--x"}, "--x", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    RunResult r = runWith(c.args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(countOf(r.err, "\n"), 1) << r.err;
    EXPECT_NE(r.err.find(c.misspelt), std::string::npos) << r.err;
    if (c.suggested != nullptr) {
      // The bracket right after the name shows that no value is carried along: --in-plase=.orig is
      // quoted whole, but --in-place alone is suggested.
      EXPECT_NE(r.err.find(std::string("(did you mean ") + c.suggested + "?)"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err.find("did you mean"), std::string::npos) << r.err;
    }
    // Several cases would be valid edits but for one option, so the mistake must stop the run
    // before an output is made.
    EXPECT_FALSE(dir.exists("FIELD_.sc1"));
  }
}

TEST_F(Messages, APlanValueIsShownWholeWhateverBytesItHolds) {
  struct Case {
    const char* file;
    // The first plan holds a zero byte, so its length is given: 30 bytes of header and 12 of the
    // row make 42. Without it the string would end after the 5.
    std::string plan;
    const char* told;
  } cases[] = {
      {"zero.tsv", std::string("type\tnumber\toffset\tscale_code\n9\t3\t300\t5\0x\n", 42),
       "sc1resize: plan line 2: scale_code must be 1 to 8, not '5\\x00x'\n"},
      {"zero.jsonl",
       R"({"type":9,"number":3,"offset":300,"scale_code":"5\u0000x"})"
       "\n",
       "sc1resize: plan line 1: scale_code must be 1 to 8, not '5\\x00x'\n"},
      {"escape.jsonl",
       R"({"type":9,"number":3,"offset":300,"range":"\u001b[2J"})"
       "\n",
       "sc1resize: plan line 1: range must be 1 to 65535, not '\\x1B[2J'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writePlan(c.file, c.plan);
    RunResult r = runWith({"--apply", c.file, "--dry-run", "FIELD"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.told);
  }
}

}  // namespace

// With --select, one NAME is told as several are: a script over a pattern
// reads the same forms whether it matches one file or many.
#include <nlohmann/json.hpp>

#include "support/fixtures.h"

namespace {

using namespace testsupport;

class SelectOneName : public SceneryFolder {};

TEST_F(SelectOneName, IsToldAsManyAre) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string startsWith;
    std::string endsWith;
  };
  const Case cases[] = {
      {"a TSV listing", {"--list", "-s", "9:1", "--format", "tsv"}, 0, "file\ttype\t", ""},
      {"a text listing", {"--list", "-s", "9:1"}, 0, "FIELD.sc1: ", ""},
      {"an edit",
       {"--reduce", "4", "-s", "9", "--output-dir", "out"},
       0,
       "FIELD.sc1: 9:1 Building",
       "FIELD.sc1: out/FIELD.sc1 written: 4 objects changed, 1 skipped\n"
       "1 file: 1 edited, 0 unchanged, 0 refused, 0 failed; 4 objects changed, 1 skipped\n"},
      {"nothing to change",
       {"--reduce", "4", "-s", "3", "--output-dir", "unchanged"},
       0,
       "FIELD.sc1: unchanged",
       "1 file: 0 edited, 1 unchanged, 0 refused, 0 failed; 0 objects changed, 0 skipped\n"},
      {"a refused edit",
       {"--reduce", "4", "-s", "9:9", "--dry-run"},
       1,
       "1 file (dry run): 0 edited, 0 unchanged, 1 refused",
       ""},
      // A map draws one file, and has no form of many.
      {"a map", {"--list", "-s", "9", "--format", "svg"}, 0, "<?xml", "</svg>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.push_back("FIELD");
    RunResult r = runWith(args);
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    EXPECT_TRUE(r.out.starts_with(c.startsWith)) << r.out;
    EXPECT_TRUE(r.out.ends_with(c.endsWith)) << r.out;
  }
  EXPECT_FALSE(dir.exists("unchanged"));

  // The TSV rows are those of the file among others, its name first.
  RunResult alone = runWith({"--list", "-s", "9", "--format", "tsv", "FIELD"});
  dir.write("OTHER.sc1", sceneryimage::makeExampleScenery());
  RunResult among = runWith({"--list", "-s", "9", "--format", "tsv", "FIELD", "OTHER"});
  EXPECT_TRUE(among.out.starts_with(alone.out)) << alone.out;

  // JSON is the document of files and summary, for an edit and for a listing.
  nlohmann::json edit =
      nlohmann::json::parse(runWith({"--reduce", "4", "-s", "9", "--format", "json", "--dry-run", "FIELD"}).out);
  ASSERT_EQ(edit["files"].size(), 1u);
  EXPECT_EQ(edit["files"][0]["input"], "FIELD.sc1");
  EXPECT_EQ(edit["summary"]["files"], 1);
  EXPECT_EQ(edit["summary"]["changed"], 4);
  nlohmann::json listing = nlohmann::json::parse(runWith({"--list", "-s", "9", "--format", "json", "FIELD"}).out);
  ASSERT_EQ(listing["files"].size(), 1u);
  EXPECT_EQ(listing["files"][0]["file"], "FIELD.sc1");
}

}  // namespace

// Plans applied with --apply, the destinations every edit takes, the JSON
// report and the warnings, all through the built program.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/fixtures.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

// Adds shell pipelines to SceneryFolder's single runs, so that a listing can pass through jq or
// awk on its way back in as a plan.
class Apply : public SceneryFolder {
 protected:
  // A shell pipeline in the folder, with the program under test as
  // "sc1resize"; what it prints has line ends as the tests write them.
  RunResult shell(const std::string& script) {
    std::string command;
    // Single quotes keep a path with spaces one word; no word may hold a single quote itself.
    for (const std::string& word : programCommand()) command += " '" + word + "'";
    // The script's status is saved before tr and rm run, as theirs would replace it. For a
    // pipeline it is the last command's, here mostly the program reading the plan. The output goes
    // through files so that carriage returns can be taken out of both streams, and the files are
    // removed so that the folder is left with what the program itself made.
    return run({"sh", "-c",
                "sc1resize() {" + command + " \"$@\"; }; { " + script +
                    "; } >out.txt 2>err.txt; status=$?; tr -d '\\r' <out.txt; tr -d '\\r' <err.txt >&2; "
                    "rm -f out.txt err.txt; exit $status"},
               "", {.cwd = dir.path()});
  }
};

// A row under this header needs four tabs even where its last value is empty: "9\t1\t227\t5\t" has
// five fields, the fifth being an empty range.
const char HEADER[] = "type\tnumber\toffset\tscale_code\trange\n";

TEST_F(Apply, TheJsonListingEditedByJqIsAPlan) {
  // The filter passes on whole listing entries with one value changed, so the plan also carries
  // the listing's other keys, which have to be ignored rather than refused.
  RunResult r = shell(
      "sc1resize --list FIELD --format json | jq -c '.objects[] | select(.type==9 and .kind_code==40) | "
      ".scale_code=6' | sc1resize --apply - FIELD");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out,
            "9:3 Building  ScaleCode 4 -> 6  range 4660 -> 4660\nFIELD_.sc1 written: 1 object changed, 0 skipped\n");
  EXPECT_EQ(r.err, "");
  // The same bytes as the edit that gives ScaleCode 6, whose range is given too.
  Bytes applied = dir.read("FIELD_.sc1");
  Bytes example = sceneryimage::makeExampleScenery();
  // The plan gives the range as well, but as the 4660 that the record holds already. Writing it
  // changes nothing, which leaves the ScaleCode byte as the one difference.
  std::vector<size_t> differ = differingOffsets(example, applied);
  ASSERT_EQ(differ.size(), 1u);
  EXPECT_EQ(applied[differ[0]], 6);
}

TEST_F(Apply, TheTsvListingEditedByAwkIsAPlan) {
  // The header line passes through unchanged, since the plan's columns are found by their names.
  // In the rows of type 2 the eighth column, scale_code, becomes 5; OFS has to be a tab, or awk
  // would join the changed row with spaces.
  RunResult r = shell(
      "sc1resize --list FIELD --format tsv | awk -F'\\t' -v OFS='\\t' 'NR==1 || $1==2 { if (NR>1) $8=5; print }' | "
      "sc1resize --apply - --output NEW FIELD");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out,
            "2:1 Polygon  ScaleCode 4 -> 5  range 4660 -> 4660\n"
            "2:2 Polygon  ScaleCode 4 -> 5  range 4660 -> 4660\n"
            "2:3 Polygon  ScaleCode 4 -> 5  range 4660 -> 4660\n"
            "NEW.sc1 written: 3 objects changed, 0 skipped\n");
  // The whole document, as --list prints it, is a plan too; its values are the file's.
  r = shell("sc1resize --list NEW --format json > plan.json && sc1resize --apply plan.json --dry-run NEW");
  // The message shows that the plan was read and matched to the file's objects; a document that
  // could not be read would give a "plan line" problem instead. A plan that changes nothing still
  // ends with status 1.
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "sc1resize: nothing to change: every object in the plan has its values already\n");
}

TEST_F(Apply, RangesInMilesAreConvertedAsTheDialogueDoes) {
  // Columns in any order, with others of the listing's.
  RunResult r =
      runWithInput({"--apply", "-", "FIELD"}, "kind_name\trange_nm\toffset\tnumber\ttype\nx\t10\t300\t3\t9\n");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // 10 * 7.23 is 72.3, cut to 72. The plan has no scale_code column, so the ScaleCode is reported
  // as 4 -> 4, and the "x" under kind_name is ignored.
  EXPECT_EQ(r.out,
            "9:3 Building  ScaleCode 4 -> 4  range 4660 -> 72\nFIELD_.sc1 written: 1 object changed, 0 skipped\n");
  // Removed so that the second run starts from the same folder as the first.
  dir.remove("FIELD_.sc1");
  r = runWithInput({"--apply", "-", "FIELD"},
                   "{\"type\":9,\"number\":3,\"offset\":300,\"range\":72,\"range_nm\":10}\n");
  // A range and a range_nm may stand together when they agree, as 72 and 10 miles do. The same
  // pair with 70 is among REFUSALS.
  EXPECT_EQ(r.exitStatus, 0) << r.err;
}

// One plan that must be refused as a whole. The rows mix good lines with the bad one, so that a
// program that made the good changes before it met the problem would be caught.
struct Refusal {
  // Shown by SCOPED_TRACE when a row fails, as the rows share one test body.
  const char* what;
  // Fed to the program on standard input. Offsets such as 227 for 9:1 and 300 for 9:3 are those of
  // the example scenery, so a row fails for the reason it is named after and not for a moved
  // offset.
  std::string plan;
  std::string err;
};

// clang-format off
const Refusal REFUSALS[] = {
    {"a scale code out of range", std::string(HEADER) + "9\t1\t227\t5\t\n9\t2\t263\t\t\n9\t3\t300\t9\t\n",
     "plan line 4: scale_code must be 1 to 8, not '9'"},
    {"a bad last line", std::string(HEADER) + "9\t1\t227\t5\t\n9\t3\t300\t5\t70000\n",
     "plan line 3: range must be 1 to 65535, not '70000'"},
    {"a missing column", "type\tnumber\tscale_code\n9\t1\t5\n", "plan line 1: the header names no offset column"},
    {"no value column", "type\tnumber\toffset\n9\t1\t227\n", "plan line 1: the header names no scale_code, range or range_nm column"},
    {"a short line", std::string(HEADER) + "9\t1\t227\n", "plan line 2: 3 fields where the header names 5"},
    {"a type that cannot be edited", std::string(HEADER) + "6\t1\t227\t5\t\n", "plan line 2: type must be one of 2-5, 7-9, not '6'"},
    {"no number", std::string(HEADER) + "9\t\t227\t5\t\n", "plan line 2: no number given"},
    {"a number past the section", std::string(HEADER) + "9\t7\t227\t5\t\n",
     "plan line 2: there is no object 7 of type Building in file FIELD.sc1; it holds 5"},
    {"a run of numbers going past the section", std::string(HEADER) + "9\t4\t338\t5\t\n9\t5\t377\t5\t\n9\t6\t417\t5\t\n9\t7\t457\t5\t\n",
     "plan line 4: there is no object 6 of type Building in file FIELD.sc1; it holds 5"},
    {"numbers past the section out of order", std::string(HEADER) + "9\t7\t457\t5\t\n9\t2\t263\t5\t\n9\t6\t417\t5\t\n9\t3\t300\t5\t\n",
     "plan line 4: there is no object 6 of type Building in file FIELD.sc1; it holds 5"},
    {"a moved offset", std::string(HEADER) + "9\t3\t310\t5\t\n",
     "plan line 2: offset 310 is not where 9:3 Building starts: 9:3 starts at 300 in FIELD.sc1"},
    {"miles out of range", "type\tnumber\toffset\trange_nm\n9\t3\t300\t9065\n", "plan line 2: range_nm must be 1 to 9064, not '9065'"},
    {"range and miles disagreeing", "type\tnumber\toffset\trange\trange_nm\n9\t3\t300\t70\t10\n",
     "plan line 2: range 70 and range_nm 10 disagree: 10 nautical miles give range 72"},
    {"one object twice with other values", std::string(HEADER) + "9\t3\t300\t5\t\n9\t1\t227\t5\t\n9\t3\t300\t6\t\n",
     "plan line 4: 9:3 is given again with other values (first on plan line 2)"},
    {"a JSON line that does not parse", "{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5}\n{\"type\":9,\n",
     "plan line 2: not a JSON object"},
    {"a JSON value of the wrong kind", "{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5.5}\n",
     "plan line 1: scale_code must be a whole number, not '5.5'"},
    {"an entry of a JSON document", "{\"file\":\"FIELD.sc1\",\"objects\":[\n{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5},\n"
     "{\"type\":9,\"number\":1,\"offset\":227,\"scale_code\":0}]}\n",
     "plan line 3: scale_code must be 1 to 8, not '0'"},
    {"an empty plan", "", "the plan names no object"},
    {"a misspelt column beside a good one", "type\tnumber\toffset\tscale_code\trang_nm\n9\t3\t300\t5\t10\n",
     "plan line 1: unknown column 'rang_nm' (did you mean range_nm?)"},
    {"a misspelt value column alone", "\ntype\tnumber\toffset\tscale_cod\n9\t3\t300\t5\n",
     "plan line 2: unknown column 'scale_cod' (did you mean scale_code?)"},
    {"a column with two letters swapped", "type\tnumber\toffset\tscale_code\tknid_code\n9\t3\t300\t5\t40\n",
     "plan line 1: unknown column 'knid_code' (did you mean kind_code?)"},
    {"a column like no other", "type\tnumber\toffset\tscale_code\tcomment\n9\t3\t300\t5\tx\n",
     "plan line 1: unknown column 'comment' (a plan takes type, number, offset, scale_code, range and range_nm, "
     "and ignores the listing's other columns)"},
    {"a JSON document's key as a column", "type\tnumber\toffset\tscale_code\tobjects\n9\t3\t300\t5\tx\n",
     "plan line 1: unknown column 'objects' (a plan takes type, number, offset, scale_code, range and range_nm, "
     "and ignores the listing's other columns)"},
    {"a column without a name", "type\tnumber\toffset\tscale_code\t\n9\t3\t300\t5\t\n",
     "plan line 1: column 5 of the header has no name"},
    {"a column named twice", "type\tnumber\toffset\tscale_code\tscale_code\n9\t3\t300\t5\t6\n",
     "plan line 1: the header names scale_code twice"},
    {"an ignored column named twice", "type\tstate\tnumber\toffset\tscale_code\tstate\n9\tok\t3\t300\t5\tok\n",
     "plan line 1: the header names state twice"},
    {"a misspelt key", "{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5}\n{\"type\":9,\"number\":1,\"offset\":227,\"rang_nm\":10}\n",
     "plan line 2: unknown key 'rang_nm' (did you mean range_nm?)"},
    {"a misspelt key of the document", "{\"file\":\"FIELD.sc1\",\"object\":[]}\n",
     "plan line 1: unknown key 'object' (did you mean objects?)"},
    {"a misspelt key in the document's objects", "{\"file\":\"FIELD.sc1\",\"objects\":[\n{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5},\n"
     "{\"type\":9,\"number\":1,\"offset\":227,\"Scale_code\":5}]}\n",
     "plan line 3: unknown key 'Scale_code' (did you mean scale_code?)"},
    {"a key given twice", "{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5,\"scale_code\":6}\n",
     "plan line 1: scale_code is given twice"},
    {"an ignored key given twice", "{\"type\":9,\"state\":\"ok\",\"number\":3,\"offset\":300,\"scale_code\":5,\"state\":\"ok\"}\n",
     "plan line 1: state is given twice"},
    {"a key given twice in the document", "{\"objects\":[],\"file\":\"FIELD.sc1\",\"objects\":[]}\n",
     "plan line 1: objects is given twice"},
    {"an entry holding a list of objects", "{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5,\"objects\":[{}]}\n",
     "plan line 1: an object holding both type and a list of objects is neither an entry nor the listing's document"},
    {"a document holding an entry's field", "{\"objects\":[],\n\"scale_code\":5}\n",
     "plan line 1: an object holding both scale_code and a list of objects is neither an entry nor the listing's document"},
    {"a bad entry laid out over lines", "{\n  \"type\": 9,\n  \"number\": 3,\n  \"offset\": 300\n}\n\n{\n  \"type\": 9,\n"
     "  \"number\": 1,\n  \"offset\": 227,\n  \"range\": true\n}\n",
     "plan line 7: range must be a whole number, not 'true'"},
    // Outside an entry, the line of the character the parser stopped at, not of the one after it.
    {"a literal cut by a line end among the document's objects", "{\"objects\":[\ntru\n{}]}\n", "plan line 2: not a JSON object"},
    {"a string cut by a line end in the document", "{\"objects\":[],\n\"file\":\"ab\n\"}\n", "plan line 2: not a JSON object"},
    {"an entry cut off", "{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5} {\"type\":9,\n\"number\":1", "plan line 1: not a JSON object"},
    {"an array among the entries", "{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5}\n[]\n",
     "plan line 2: an entry must be a JSON object, not an array"},
    {"a number among the entries", "{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5}\n\n7\n",
     "plan line 3: an entry must be a JSON object, not 7"},
    {"a number among the document's objects", "{\"objects\":[\n{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5},\n7]}\n",
     "plan line 3: an entry must be a JSON object, not 7"},
    {"a line too long before its CR", std::string(HEADER) + "9\t3\t300\t5\t\r\n9\t1\t227\t5\t" + std::string(65536 - 9, '1') + "\r\n",
     "plan line 3: a line longer than 64 KiB, which no plan holds"},
    // Numbers that are no JSON, or too large for a double, as their TSV columns would be.
    {"a number too large for a double", "{\"type\":9,\"number\":1e400,\"offset\":300,\"scale_code\":5}\n",
     "plan line 1: number must be a whole number, not '1e400'"},
    {"NaN", "{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":NaN}\n", "plan line 1: scale_code must be a whole number, not 'NaN'"},
    {"Infinity over lines", "{\"type\":9,\"number\":3,\n\"offset\":300,\n\"range\": Infinity\n}\n",
     "plan line 1: range must be a whole number, not 'Infinity'"},
    {"a hexadecimal number", "{\"type\":9,\"number\":3,\"offset\":0x12C,\"scale_code\":5}\n",
     "plan line 1: offset must be a whole number, not '0x12C'"},
    {"minus zero, shown as written", "{\"type\":9,\"number\":-0,\"offset\":300,\"scale_code\":5}\n",
     "plan line 1: number must be a whole number from 1, not '-0'"},
    {"a JSON array of entries", "[{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5}]\n",
     "plan line 1: an entry must be a JSON object, not an array"},
    // A byte order mark is taken at the start of a plan only.
    {"a byte order mark at a later TSV line", std::string(HEADER) + "9\t3\t300\t5\t\n\xEF\xBB\xBF" "9\t1\t227\t5\t\n",
     "plan line 3: a byte order mark (EF BB BF), which only the start of a plan may hold"},
    {"a byte order mark before a later JSON value", "{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5}\n"
     "\xEF\xBB\xBF{\"type\":9,\"number\":1,\"offset\":227,\"scale_code\":5}\n",
     "plan line 2: a byte order mark (EF BB BF), which only the start of a plan may hold"},
    // A listing's document names its file, as a TSV row of many files does.
    {"a JSON listing of another file", "{\"file\":\"OTHER.sc1\",\"objects\":[\n{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5}]}\n",
     "plan line 1: the listing is for 'OTHER.sc1', another file than the one edited"},
    {"a JSON listing of another file, its objects first", "\n{\"objects\":[\n{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5}],\n"
     "\"file\":\"OTHER.sc1\"}\n",
     "plan line 2: the listing is for 'OTHER.sc1', another file than the one edited"},
    {"a line too long", std::string(HEADER) + "9\t3\t300\t5\t\n9\t1\t227\t5\t" + std::string(70000, '1') + "\n",
     "plan line 3: a line longer than 64 KiB, which no plan holds"},
    {"an entry too long", "{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5}\n{\"type\":9,\"kind_name\":\"" +
     std::string(70000, 'x') + "\"}\n",
     "plan line 2: an entry longer than 64 KiB, which no plan holds"},
    {"an entry of the document too long", "{\"file\":\"FIELD.sc1\",\"objects\":[\n{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5},\n"
     "{\"type\":9,\"state\":[" + std::string(70000, '[') + "\n",
     "plan line 3: an entry longer than 64 KiB, which no plan holds"},
};
// clang-format on

TEST_F(Apply, EveryProblemRefusesTheWholePlanAndWritesNothing) {
  for (const Refusal& c : REFUSALS) {
    SCOPED_TRACE(c.what);
    RunResult r = runWithInput({"--apply", "-", "FIELD"}, c.plan);
    EXPECT_EQ(r.exitStatus, 1);
    // Good lines ahead of the bad one must not be reported as changes either.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "sc1resize: " + c.err + "\n");
    EXPECT_FALSE(dir.exists("FIELD_.sc1"));
    // The input is compared with a freshly made image, so a write to it would show even if no
    // second file appeared.
    EXPECT_EQ(dir.read("FIELD.sc1"), sceneryimage::makeExampleScenery());
  }
}

// Entries for 9:3 (ScaleCode 5) and 2:1 (ScaleCode 6), laid out as programs write JSON.
struct Layout {
  // Names the row in a failure's trace.
  const char* what;
  // However it is laid out, the plan has to come to the same two changes, so one expected output
  // serves the whole table.
  std::string plan;
};

// The offsets must be the ones these records have in the example scenery, since a plan with
// another offset is refused. Both strings stand above LAYOUTS because that table is built from
// them at start-up, and objects in one source file are initialised in the order they are defined.
const std::string ENTRY_9_3 = R"({"type":9,"number":3,"offset":300,"scale_code":5})";
const std::string ENTRY_2_1 = R"({"type":2,"number":1,"offset":27,"scale_code":6})";

// clang-format off
const Layout LAYOUTS[] = {
    {"one entry a line", ENTRY_9_3 + "\n" + ENTRY_2_1 + "\n"},
    {"entries side by side", ENTRY_9_3 + ENTRY_2_1},
    {"entries over several lines, as jq prints them",
     "{\n  \"type\": 9,\n  \"number\": 3,\n  \"offset\": 300,\n  \"scale_code\": 5\n}\n"
     "{\n  \"type\": 2,\n  \"number\": 1,\n  \"offset\": 27,\n  \"scale_code\": 6\n}\n"},
    {"two documents one after the other",
     "{\"file\":\"FIELD.sc1\",\"objects\":[" + ENTRY_9_3 + "]}\n{\"objects\":[\n" + ENTRY_2_1 + "\n]}\n"},
    {"a document and an entry", "\r\n\t{\"objects\":[" + ENTRY_9_3 + "]}" + ENTRY_2_1},
    {"a byte order mark first", "\xEF\xBB\xBF" + ENTRY_9_3 + ENTRY_2_1},
    {"the listing's fields holding anything, skipped whole",
     R"({"type":9,"number":3,"offset":300,"scale_code":5,"state":[{"type":9,"number":1,"offset":227,"scale_code":6}],)"
     R"("kind_name":{"objects":[{"type":9,"number":2,"offset":263,"scale_code":7}],"scale_code":[1,{}]},"file":"x"})"
     "\n" + ENTRY_2_1},
    {"an entry given twice the same", ENTRY_2_1 + ENTRY_9_3 + ENTRY_2_1},
};
// clang-format on

TEST_F(Apply, JsonValuesOneAfterAnotherInAnyLayoutAreEntries) {
  for (const Layout& c : LAYOUTS) {
    SCOPED_TRACE(c.what);
    // A dry run writes no FIELD_.sc1, so the rows cannot affect one another.
    RunResult r = runWithInput({"--apply", "-", "--dry-run", "FIELD"}, c.plan);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    // 2:1 comes first although all but the last layout give 9:3 first: the report does not follow
    // the plan's order. The exact text also guards the row with nested objects. If the entries for
    // 9:1 and 9:2 inside "state" and "kind_name" were taken, more changes would be listed. The row
    // that gives 2:1 twice must still count it once.
    EXPECT_EQ(r.out,
              "2:1 Polygon  ScaleCode 4 -> 6  range 4660 -> 4660\n9:3 Building  ScaleCode 4 -> 5  range 4660 -> 4660\n"
              "FIELD_.sc1 not written (dry run): 2 objects would be changed, 0 skipped\n");
  }
}

TEST_F(Apply, ALineOrEntryOfJustUnderTheLimitIsTaken) {
  const size_t LIMIT = 64 * 1024;
  std::string entry = R"({"type":9,"number":3,"offset":300,"scale_code":5,"kind_name":""})";
  entry.insert(entry.size() - 2, LIMIT - entry.size(), 'x');
  std::string line = "9\t3\t300\t5\t";
  line += std::string(LIMIT - line.size(), 'x');
  // A line end is no part of a line's length, a CR before the LF included.
  const std::string plans[] = {entry + "\n" + entry, "{\"objects\":[" + entry + "]}", entry + "\r\n" + entry + "\r\n",
                               "type\tnumber\toffset\tscale_code\tkind_name\n" + line + "\n" + line,
                               "type\tnumber\toffset\tscale_code\tkind_name\r\n" + line + "\r\n" + line + "\r\n"};
  for (const std::string& plan : plans) {
    RunResult r = runWithInput({"--apply", "-", "--dry-run", "FIELD"}, plan);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
  }
  std::string longer = entry.substr(0, 70) + "x" + entry.substr(70);
  RunResult r = runWithInput({"--apply", "-", "--dry-run", "FIELD"}, entry + " " + longer);
  EXPECT_EQ(r.err, "sc1resize: plan line 1: an entry longer than 64 KiB, which no plan holds\n");
}

// Two sections that overlap, in a damaged directory, name one record twice:
// River's section starts where Polygon's does, Building's where Gate's does.
TEST_F(Apply, EntriesThatWouldWriteOneByteDifferentlyAreRefused) {
  using sceneryimage::makeRecord;
  // Polygon, Gate and Building get one record each. River has none of its own, so that 3:1 can be
  // found only through the borrowed offset.
  Bytes image =
      sceneryimage::makeScenery({{2, {makeRecord(2, {})}}, {8, {makeRecord(8, {})}}, {9, {makeRecord(9, {})}}});
  // These stay true after the directory is changed below, because the starts of types 2 and 8 are
  // copied and not altered.
  size_t polygon = sceneryimage::sectionOffset(image, 2), gate = sceneryimage::sectionOffset(image, 8);
  // Gives type's section the start of other's, in the directory at offset 8.
  auto share = [&image](int type, int other) {
    // The directory has two bytes for each type, beginning with type 1: type 2's are at 8 + 2 = 10
    // and type 3's at 12.
    size_t at = 8 + 2 * static_cast<size_t>(type - 1), from = 8 + 2 * static_cast<size_t>(other - 1);
    image[at] = image[from];
    image[at + 1] = image[from + 1];
  };
  // River and Polygon both keep the ScaleCode at offset 10 in the record, so here the two names
  // share that byte.
  share(3, 2);
  // Gate keeps its ScaleCode at 16 and Building at 18, so these two clash in the range alone,
  // which is at offset 7 for both.
  share(9, 8);
  dir.write("OVER.sc1", image);
  std::string p = std::to_string(polygon), g = std::to_string(gate);
  struct Case {
    const char* what;
    // The message names the later of the two types as the one that would write, whatever the
    // plan's order: 3:1 is told against 2:1 although it stands a line earlier. For the ranges, 100
    // is the bytes 0x64 0x00 and 356 is 0x64 0x01. Their low bytes agree, so the clash is at the
    // high byte, offset 7 + 1, with 1 against 0.
    std::string plan;
    int status;
    std::string err;
  } cases[] = {
      {"one ScaleCode two ways", "type\tnumber\toffset\tscale_code\n3\t1\t" + p + "\t5\n2\t1\t" + p + "\t6\n", 1,
       "sc1resize: plan line 2: 3:1 River would write 5 at offset " + std::to_string(polygon + 10) +
           ", where 2:1 Polygon (plan line 3) writes 6: their records overlap\n"},
      {"one range two ways, the types' ScaleCodes elsewhere",
       "{\"type\":8,\"number\":1,\"offset\":" + g + ",\"range\":100}\n{\"type\":9,\"number\":1,\"offset\":" + g +
           ",\"range\":356}\n",
       1,
       "sc1resize: plan line 2: 9:1 Building would write 1 at offset " + std::to_string(gate + 8) +
           ", where 8:1 Gate (plan line 1) writes 0: their records overlap\n"},
      {"one ScaleCode the same way", "type\tnumber\toffset\tscale_code\n3\t1\t" + p + "\t5\n2\t1\t" + p + "\t5\n", 0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The dry run must find the clash as the real run does, and --force must not override it. The
    // order matters for the check below: the second run is the one that may write the file.
    for (const char* dryRun : {"--dry-run", "--force"}) {
      RunResult r = runWithInput({"--apply", "-", dryRun, "OVER"}, c.plan);
      EXPECT_EQ(r.exitStatus, c.status);
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(dir.exists("OVER_.sc1"), c.status == 0);
    dir.remove("OVER_.sc1");
  }
  // The edits check the same, and give both names one value.
  RunResult r = runWith({"--enlarge", "4", "--range", "10", "--dry-run", "OVER", "2", "3", "8", "9"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
}

TEST_F(Apply, APlanIsReadNoFurtherThanItsFirstProblem) {
  // Each plan goes on for ever after its first bad line.
  const char* plans[] = {
      "printf 'type\\tnumber\\toffset\\tscale_code\\n9\\t3\\t300\\t5\\ncolumns\\n'; yes '9\t1\t227\t5'",
      "printf '{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5}\\n{\"type\":2}\\n'; yes '{}'",
      "yes '{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5,\"scale_code\":5}'",
      "printf '{\"objects\":[{\"type\":9,\"number\":3,\"offset\":300,\"scale_code\":5},\\n'; yes '{\"kind_name\":5}'",
      "printf '{\"type\":9,\"number\":3,\"offset\":300,\"kind_name\":\"'; yes | tr -d '\\n'",
  };
  // In the order of the plans above. The third plan is wrong from its first line, and the last is
  // a string that never closes, so there it is the length limit that ends the reading.
  const char* errs[] = {
      "plan line 3: 1 fields where the header names 4",
      "plan line 2: no number given",
      "plan line 1: scale_code is given twice",
      "plan line 2: no type given",
      "plan line 1: an entry longer than 64 KiB, which no plan holds",
  };
  for (size_t i = 0; i < std::size(plans); ++i) {
    SCOPED_TRACE(plans[i]);
    // The braces send printf and the endless yes into one pipe. Once the program exits, yes can no
    // longer write to the pipe and ends too.
    RunResult r = shell(std::string("{ ") + plans[i] + "; } | sc1resize --apply - --dry-run FIELD");
    // A program that read on to the end of its input would still be reading when the run is
    // stopped for time.
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "sc1resize: " + std::string(errs[i]) + "\n");
  }
  if (testingWindowsProgram()) return;  // no such device
  // An endless stream of zero bytes has no line end, so the first line alone passes the limit.
  RunResult r = runWith({"--apply", "/dev/zero", "FIELD"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "sc1resize: plan line 1: a line longer than 64 KiB, which no plan holds\n");
}

TEST_F(Apply, ANulAfterAnEntryIsRefusedFromAFileAsFromAPipeInPieces) {
  // Read from a file the line is held whole; from the pipe it comes in three
  // pieces: the first entry cut in two, then the NUL and the second entry.
  const std::string first = "{\"type\":9,\"number\":3,\"offset\":300,";
  const std::string rest = "\"scale_code\":5}";
  const std::string second = "{\"type\":9,\"number\":4,\"offset\":338,\"scale_code\":6}\n";
  std::string plan = first + rest + std::string(1, '\0') + second;
  dir.write("plan.json", Bytes(plan.begin(), plan.end()));
  const std::string refused = "sc1resize: plan line 1: not a JSON object\n";
  RunResult fromFile = runWith({"--apply", "plan.json", "--dry-run", "FIELD"});
  EXPECT_EQ(fromFile.exitStatus, 1);
  EXPECT_EQ(fromFile.out, "");
  EXPECT_EQ(fromFile.err, refused);
  RunResult inPieces = shell("{ printf '%s' '" + first + "'; sleep 1; printf '%s\\000' '" + rest +
                             "'; sleep 1; printf '%s' '" + second + "'; } | sc1resize --apply - --dry-run FIELD");
  EXPECT_EQ(inPieces.exitStatus, 1);
  EXPECT_EQ(inPieces.out, "");
  EXPECT_EQ(inPieces.err, refused);
}

TEST_F(Apply, RunningOutOfMemoryWhileReadingAPlanEndsAsEveryFormDoes) {
  if (testingWindowsProgram()) GTEST_SKIP() << "the memory limit is the shell's ulimit, which Wine does not pass on";
  const char LIMIT[] = "ulimit -v 65536";
  if (shell(std::string(LIMIT) + " && sc1resize --version").exitStatus != 0) {
    GTEST_SKIP() << "the program cannot start under " << LIMIT << " (a sanitizer build reserves more)";
  }
  // Five million objects, each 16 bytes once read, their list growing past the limit.
  RunResult r = shell(std::string("awk 'BEGIN { print \"type\\tnumber\\toffset\\tscale_code\"; "
                                  "for (i = 1; i <= 5000000; i++) print \"9\\t\" i \"\\t300\\t5\" }' | (") +
                      LIMIT + " && sc1resize --apply - FIELD)");
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "sc1resize: malloc failed; insufficient memory:: Cannot allocate memory\n");
  EXPECT_FALSE(dir.exists("FIELD_.sc1"));
}

TEST_F(Apply, LibraryObjectsAreSkippedAsByTheEdits) {
  // 9:4 is the example's library object. The row for 9:5 leaves scale_code empty and gives a range
  // of 100, so that object keeps ScaleCode 4.
  RunResult r = runWithInput({"--apply", "-", "FIELD"}, std::string(HEADER) + "9\t4\t338\t5\t\n9\t5\t377\t\t100\n");
  // A skipped object is told on standard error but does not make the run fail, as long as another
  // one is changed.
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "sc1resize: 9:4 Building skipped: a library object, which is never changed\n");
  EXPECT_EQ(r.out,
            "9:5 Building  ScaleCode 4 -> 4  range 4660 -> 100\nFIELD_.sc1 written: 1 object changed, 1 skipped\n");
}

TEST_F(Apply, InPlaceReplacesTheInputKeepingItsModeAndOptionallyTheOriginal) {
  const Bytes example = sceneryimage::makeExampleScenery();
  // A mode that a newly made file would hardly get by itself, so that finding it again afterwards
  // means it was carried over.
  ASSERT_EQ(chmod(dir.file("FIELD.sc1").c_str(), 0640), 0);
  RunResult r = runWithInput({"--apply", "-", "--in-place", "FIELD"}, std::string(HEADER) + "9\t3\t300\t6\t\n");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out,
            "9:3 Building  ScaleCode 4 -> 6  range 4660 -> 4660\nFIELD.sc1 written: 1 object changed, 0 skipped\n");
  struct stat st {};
  ASSERT_EQ(stat(dir.file("FIELD.sc1").c_str(), &st), 0);
  if (!testingWindowsProgram()) {  // Windows has no such modes
    // The mask drops the file type bits, which st_mode holds as well.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
  std::vector<size_t> differ = differingOffsets(example, dir.read("FIELD.sc1"));
  ASSERT_EQ(differ.size(), 1u);
  EXPECT_FALSE(dir.exists("FIELD_.sc1"));

  // Kept for comparison: this is the file with ScaleCode 6, which the next edit has to save as its
  // backup.
  Bytes once = dir.read("FIELD.sc1");
  // The text after the equals sign is added to the whole file name, giving FIELD.sc1.orig.
  r = runWith({"--reduce", "4", "--in-place=.orig", "FIELD", "9:3"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(dir.read("FIELD.sc1.orig"), once);
  ASSERT_EQ(stat(dir.file("FIELD.sc1.orig").c_str(), &st), 0);
  if (!testingWindowsProgram()) {
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
  // An old backup is replaced only with --force.
  r = runWith({"--reduce", "16", "--in-place=.orig", "FIELD", "9:3"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "sc1resize: FIELD.sc1.orig exists; add --force to replace it\n");
  r = runWith({"--reduce", "16", "--force", "--in-place=.orig", "FIELD", "9:3"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  // The forced run saves the file as it was just before, with ScaleCode 3, over the backup that
  // had 6.
  EXPECT_NE(dir.read("FIELD.sc1.orig"), once);
  // The file itself now has ScaleCode 2 where the example has 4.
  EXPECT_NE(dir.read("FIELD.sc1"), example);
}

TEST_F(Apply, OutputDirKeepsTheInputsFileName) {
  // Made beforehand, so that this test is about the name alone; a folder that is missing has its
  // own test below.
  std::filesystem::create_directory(dir.file("out"));
  RunResult r = runWith({"--reduce", "4", "--output-dir", "out", "FIELD.sc1", "2:1"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out,
            "2:1 Polygon  ScaleCode 4 -> 3  range 4660 -> 4660\nout/FIELD.sc1 written: 1 object changed, 0 skipped\n");
  // The name has no underscore, unlike the FIELD_.sc1 that an edit makes beside its input.
  EXPECT_TRUE(dir.exists("out/FIELD.sc1"));
  // Here the folder is the input's own, so keeping the name would mean writing over the input.
  // That has to be noticed although "./FIELD.sc1" and the input's name are spelt differently.
  r = runWith({"--reduce", "4", "--output-dir", ".", "FIELD", "2:1"});
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "sc1resize: the output file ./FIELD.sc1 would replace the input file\n");
}

// A missing --output-dir is made, and said, only when an output is written to
// it, and only in a folder that exists.
TEST_F(Apply, AMissingOutputDirIsMadeOnlyWhenAnOutputIsWritten) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    // Stands for both the folder and the file in it: the loop expects them to appear together or
    // not at all.
    bool made;
    // nullptr leaves the message unchecked, for rows where the status and the folder are what
    // matters.
    const char* err;
  } cases[] = {
      {"an edit",
       {"--reduce", "4", "--output-dir", "out", "FIELD", "2:1"},
       0,
       true,
       "sc1resize: made the folder out\n"},
      {"a dry run", {"--reduce", "4", "--output-dir", "out", "--dry-run", "FIELD", "2:1"}, 0, false, ""},
      {"a refusal", {"--reduce", "4", "--output-dir", "out", "FIELD", "9:4"}, 1, false, nullptr},
      {"a parent that is missing too",
       {"--reduce", "4", "--output-dir", "no/out", "FIELD", "2:1"},
       255,
       false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder left by the first row would make the later ones look as if they had made it.
    std::filesystem::remove_all(dir.file("out"));
    RunResult r = runWith(c.args);
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    if (c.err != nullptr) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(dir.exists("out"), c.made);
    EXPECT_EQ(dir.exists("out/FIELD.sc1"), c.made);
    // With "no/out" the missing parent must not be made on the way.
    EXPECT_FALSE(dir.exists("no"));
  }
}

TEST_F(Apply, DestinationsAreExclusiveAndDashIsNoName) {
  // The last string of a row is the expected message and the ones before it are the arguments,
  // which lets rows of different length share one table.
  const std::vector<std::string> problems[] = {
      {"--output", "A", "--in-place", "--reduce", "4", "FIELD", "9",
       "--output, --output-dir and --in-place cannot be used together"},
      {"--output-dir", ".", "--output", "A", "--apply", "p", "FIELD",
       "--output, --output-dir and --in-place cannot be used together"},
      {"--reduce", "4", "-", "9", "the scenery NAME cannot be '-': the file is read by name, not from standard input"},
      {"--reduce", "4", "--output", "-", "FIELD", "9",
       "--output cannot be '-': the new file is made beside its name, not on standard output"},
      {"--apply", "-", "FIELD", "9:3", "unexpected argument '9:3': the plan names the objects"},
      {"--apply", "-", "--kind", "40", "FIELD", "--kind cannot be used with --apply"},
  };
  for (const auto& row : problems) {
    std::vector<std::string> args(row.begin(), row.end() - 1);
    SCOPED_TRACE(row.back());
    RunResult r = runWith(args);
    // Mistakes in the command line end with 2 and a hint at --help, while a plan or an edit that
    // is refused ends with 1 and without the hint.
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err, "sc1resize: " + row.back() + "; try 'sc1resize --help'\n");
  }
}

TEST_F(Apply, UpperCaseExtensionIsTakenAsItIs) {
  dir.write("UPPER.SC1", sceneryimage::makeExampleScenery());
  // Both names already end in .SC1, and the check below looks for the output under exactly the
  // name given, in capitals.
  RunResult r = runWith({"--reduce", "4", "--output", "OUT.SC1", "UPPER.SC1", "2:1"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(dir.exists("OUT.SC1"));
}

TEST_F(Apply, TheJsonReportTellsEveryChangeAndSkip) {
  RunResult r = runWith({"--enlarge", "16", "--range", "10", "--format", "json", "--dry-run", "FIELD", "9"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  nlohmann::json report = nlohmann::json::parse(r.out);
  EXPECT_EQ(report["input"], "FIELD.sc1");
  EXPECT_EQ(report["output"], "FIELD_.sc1");
  EXPECT_EQ(report["written"], false);
  EXPECT_EQ(report["dry_run"], true);
  // The section holds five buildings and 9:4 is a library object, which leaves 9:1, 9:2, 9:3 and
  // 9:5. Index 2 is therefore 9:3.
  ASSERT_EQ(report["changes"].size(), 4u);
  // The factor 16 gives ScaleCode 6 and 10 miles give range 72. Comparing whole objects also
  // catches a key that is missing or one too many.
  EXPECT_EQ(report["changes"][2],
            nlohmann::json::parse(R"({"type":9,"type_name":"Building","number":3,"offset":300,"old_scale_code":4,)"
                                  R"("new_scale_code":6,"old_range":4660,"new_range":72})"));
  ASSERT_EQ(report["skips"].size(), 1u);
  EXPECT_EQ(report["skips"][0]["number"], 4);
  // A fixed word for programs to test, where standard error has a sentence.
  EXPECT_EQ(report["skips"][0]["reason"], "library");
  EXPECT_FALSE(dir.exists("FIELD_.sc1"));

  // The same report has to come from a plan, this time with a file written, so "written" turns
  // true.
  r = runWithInput({"--apply", "-", "--format", "json", "FIELD"}, std::string(HEADER) + "9\t3\t300\t6\t\n");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  report = nlohmann::json::parse(r.out);
  EXPECT_EQ(report["written"], true);
  EXPECT_EQ(report["changes"][0]["new_scale_code"], 6);
}

TEST_F(Apply, AFactorAgainstTheEditsDirectionIsTold) {
  // Leaves 9:3 in BIG.sc1 at ScaleCode 6, the starting point for a smaller enlargement.
  ASSERT_EQ(runWith({"--enlarge", "16", "--range", "10", "--output", "BIG", "FIELD", "9:3"}).exitStatus, 0);
  // The factor 4 stands for ScaleCode 5 whatever the record holds, so "enlarging" from 6 goes down
  // a step. The edit is made and the run succeeds; the message is a warning.
  RunResult r = runWith({"--enlarge", "4", "--range", "10", "BIG", "9:3"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err,
            "sc1resize: 9:3 Building: ScaleCode 6 -> 5 makes it smaller: the factor sets the size relative to normal, "
            "not to the current size\n");
  r = runWith({"--reduce", "4", "--output", "SMALL", "FIELD", "9:3"});
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  // The other direction: SMALL.sc1 has ScaleCode 3, and the factor 1 stands for 4, the normal
  // size, so "reducing" goes up a step.
  r = runWith({"--reduce", "1", "--force", "SMALL", "9:3"});
  EXPECT_EQ(r.err,
            "sc1resize: 9:3 Building: ScaleCode 3 -> 4 makes it larger: the factor sets the size relative to normal, "
            "not to the current size\n");
}

TEST_F(Apply, ARecordCutOffAfterTheSelectedOnesIsToldAndTheEditGoesOn) {
  Bytes image = sceneryimage::makeScenery({{9, {sceneryimage::makeRecord(9, {}), sceneryimage::makeRecord(9, {})}}});
  size_t second = recordPosition(image, 9, 2);
  // Leaves 10 bytes of the second record. Its marker and length, the first 3 bytes, are still
  // there, so the record can be recognised and found to run past the end of the file.
  image.resize(second + 10);
  dir.write("CUT.sc1", image);
  // Selects the first record alone. The damaged one lies after it, so it gives a warning and does
  // not stop the edit.
  RunResult r = runWith({"--reduce", "4", "CUT", "9:1"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "sc1resize: 9:2 Building: its record at offset " + std::to_string(second) +
                       " is cut off by the end of the file; it is left as it is\n");
  EXPECT_TRUE(dir.exists("CUT_.sc1"));
}

TEST_F(Apply, ALongPlanIsReadQuickly) {
  // 32767 is the largest number a signed 16-bit value can hold.
  std::vector<Bytes> records(32767, sceneryimage::makeRecord(9, {}));
  Bytes image = sceneryimage::makeScenery({{9, records}});
  dir.write("BIG.sc1", image);
  std::string plan = HEADER;
  // The same as the listing's document on one line, and as JSON Lines.
  std::string document = R"({"file":"BIG.sc1","objects":[)", lines;
  size_t at = sceneryimage::sectionOffset(image, 9);
  // These records are 40 bytes long, so each starts 40 after the one before. The offsets must be
  // exact, or the plan would be refused as out of date.
  for (int number = 1; number <= 32767; ++number, at += 40) {
    plan += "9\t" + std::to_string(number) + "\t" + std::to_string(at) + "\t5\t\n";
    std::string entry = R"({"type":9,"type_name":"Building","number":)" + std::to_string(number) + R"(,"offset":)" +
                        std::to_string(at) + R"(,"length":40,"state":"ok","scale_code":5})";
    // The comma goes before each entry but the first, as JSON allows none after the last. The
    // document becomes one line of some three million characters, which also shows that the 64 KiB
    // limit applies to an entry and not to a line of JSON.
    document += (number == 1 ? "" : ",") + entry;
    lines += entry + "\n";
  }
  document += "]}";
  for (const std::string* given : {&plan, &document, &lines}) {
    auto start = std::chrono::steady_clock::now();
    RunResult r = runWithInput({"--apply", "-", "--dry-run", "BIG"}, *given);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // Just the end is compared, as the report has a line for each of the 32767 changes before it.
    EXPECT_TRUE(r.out.ends_with("BIG_.sc1 not written (dry run): 32767 objects would be changed, 0 skipped\n"));
    // Generous, for loaded machines; the reading itself takes a few milliseconds.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2000);
  }
}

}  // namespace

namespace {

// A record may hold what no edit sets (ScaleCode 9, range 0): a listing fed
// back with such a record left as it is stays a plan, and only a change to such
// a value is refused.
TEST_F(Apply, ValuesNoEditSetsAreTakenWhereTheyLeaveTheObjectAsItIs) {
  Bytes image = sceneryimage::makeExampleScenery();
  // The bytes changed below are those of building 9:1: the ScaleCode at offset 18 and the two
  // range bytes at 7 and 8.
  size_t odd = recordPosition(image, 9, 1);
  image[odd + 18] = 9;
  image[odd + 7] = 0;
  image[odd + 8] = 0;
  // Replaces the example in the folder, so the listing in each case already shows these values.
  dir.write("FIELD.sc1", image);
  struct Case {
    const char* what;
    // In the listing $1 is the type, $3 the number, $8 the ScaleCode, $9 the range and $10 the
    // range in miles. The last case empties $10 when it sets $9, since a range that disagrees with
    // its miles would be refused for that instead.
    const char* awk;  // run over the listing's tsv
    int status;
    // The first case is expected to say nothing although its plan includes the library object 9:4:
    // a row that leaves an object as it is brings no skip message.
    const char* err;
  } cases[] = {
      {"the odd building left as it is", "NR==1 || $1==9 { if ($3==3) $8=6; print }", 0, ""},
      {"the odd building's range left, its ScaleCode set", "NR==1 || ($1==9 && $3==1) { if (NR>1) $8=5; print }", 0,
       ""},
      {"another building given ScaleCode 9", "NR==1 || ($1==9 && $3==2) { if (NR>1) $8=9; print }", 1,
       "sc1resize: plan line 2: scale_code must be 1 to 8, not '9'\n"},
      {"another building given range 0", "NR==1 || ($1==9 && $3==2) { if (NR>1) { $9=0; $10=\"\" }; print }", 1,
       "sc1resize: plan line 2: range must be 1 to 65535, not '0'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Listing and applying name the same file, so the rows that awk leaves alone match what the
    // records hold.
    RunResult r = shell(std::string("sc1resize --list FIELD --format tsv | awk -F'\\t' -v OFS='\\t' '") + c.awk +
                        "' | sc1resize --apply - --dry-run FIELD");
    EXPECT_EQ(r.exitStatus, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
  }
}

// A plan of four million entries, every second building, costs at most 32
// bytes an entry beside the edit's own memory, in the order of their numbers
// as in any other, whether it tells their places or not: 144 MiB for each.
TEST_F(Apply, FourMillionScatteredEntriesInAnyOrderFitIn144MiB) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own memory would be measured";
#endif
  if (testingWindowsProgram()) GTEST_SKIP() << "peak memory is measured on this system's own program";
  if (std::string(SC1RESIZE_MEASURE_RUN).empty()) GTEST_SKIP() << "measure_run is not built";
  constexpr int64_t ENTRIES = 4000000;
  constexpr uint16_t LENGTH = 32;
  Bytes record = sceneryimage::makeRecord(9, {.length = LENGTH});
  Bytes front = sceneryimage::makeScenery({{9, {record}}});
  const int64_t section = static_cast<int64_t>(sceneryimage::sectionOffset(front, 9));
  {
    std::FILE* file = std::fopen(dir.file("MANY.sc1").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(front.data(), 1, front.size() - 1, file), front.size() - 1);
    std::vector<uint8_t> rest(static_cast<size_t>(2 * ENTRIES - 1) * LENGTH);
    for (size_t at = 0; at < rest.size(); at += LENGTH) std::copy(record.begin(), record.end(), rest.begin() + at);
    rest.push_back(0);
    ASSERT_EQ(std::fwrite(rest.data(), 1, rest.size(), file), rest.size());
    ASSERT_EQ(std::fclose(file), 0);
  }
  // In order, and in an order that a step prime to their count makes; with
  // the listing's place columns, whose places are kept beside the entries, too.
  for (bool placed : {false, true}) {
    for (int64_t step : {int64_t{1}, int64_t{2654435761} % ENTRIES}) {
      SCOPED_TRACE("a step of " + std::to_string(step) + (placed ? ", with places" : ""));
      std::string plan = std::string("type\tnumber\toffset\tscale_code") +
                         (placed ? "\tposition_a_raw\tposition_b_raw\tkind_code\n" : "\n");
      for (int64_t i = 0, at = 0; i < ENTRIES; ++i, at = (at + step) % ENTRIES) {
        int64_t number = 2 * at + 2;
        plan += "9\t" + std::to_string(number) + "\t" + std::to_string(section + (number - 1) * LENGTH) + "\t6" +
                (placed ? "\t0\t0\t2\n" : "\n");
      }
      dir.write("plan.tsv", Bytes(plan.begin(), plan.end()));
      long kib = peakKib(dir.path(), {"--apply", "plan.tsv", "--dry-run", "--quiet", "MANY"});
      EXPECT_GT(kib, 0);
      EXPECT_LT(kib, 144 * 1024);
    }
  }
}

}  // namespace

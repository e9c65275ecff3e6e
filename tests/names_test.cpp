// Which file a name leads to, in every form that reads one: NAME.sc1, the name
// as given, the extension in another case, and the names that are refused.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/fixtures.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

const char PLAN[] = "type\tnumber\toffset\tscale_code\n9\t3\t300\t6\n";

class Names : public SceneryFolder {
 protected:
  // The 1 taken off is the zero that ends the literal, which must not land in the plan.
  void writePlan() { dir.write("plan.tsv", Bytes(PLAN, PLAN + sizeof PLAN - 1)); }

  // Each run of the program with one of these arguments ends with status and
  // err and prints nothing on standard output.
  void expectEachRefused(const std::vector<std::vector<std::string>>& cases, int status, const std::string& err) {
    for (const auto& args : cases) {
      SCOPED_TRACE(joined(args));
      RunResult r = runWith(args);
      EXPECT_EQ(r.exitStatus, status);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, err);
    }
  }
};

// There is no TOWN.sc1.orig.sc1, so the search falls back to the name as given. That name has more
// than eight characters, so in the output its last letter gives way to the underscore:
// TOWN.sc1.ori_ and then .sc1.
TEST_F(Names, AFileThatExistsAsGivenIsReadWhenNameDotSc1DoesNot) {
  dir.write("TOWN.sc1.orig", dir.read("FIELD.sc1"));
  writePlan();
  struct Case {
    std::vector<std::string> args;
    std::string out;
    const char* written;  // the output made, or nullptr
  } cases[] = {
      {{"--compare", "TOWN.sc1.orig", "FIELD"}, "TOWN.sc1.orig and FIELD.sc1 hold the same objects", nullptr},
      {{"--compare", "FIELD", "TOWN.sc1.orig"}, "FIELD.sc1 and TOWN.sc1.orig hold the same objects", nullptr},
      {{"--list", "TOWN.sc1.orig", "9:3"}, "Objects in TOWN.sc1.orig\n", nullptr},
      // The output keeps the rule's own name, made from the name given.
      {{"--enlarge", "4", "--range", "3", "TOWN.sc1.orig", "9:3"}, "TOWN.sc1.ori_.sc1 written", "TOWN.sc1.ori_.sc1"},
      {{"--apply", "plan.tsv", "--output", "PLANNED", "TOWN.sc1.orig"}, "PLANNED.sc1 written", "PLANNED.sc1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    RunResult r = runWith(c.args);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    if (c.written != nullptr) {
      EXPECT_TRUE(dir.exists(c.written));
    }
  }
  // Two of the cases write an output, and neither may touch its input.
  EXPECT_EQ(dir.read("TOWN.sc1.orig"), dir.read("FIELD.sc1"));
}

TEST_F(Names, NameDotSc1ComesBeforeTheNameAsGiven) {
  // This file holds one building and FIELD.sc1 holds five, so the count of rows below tells which
  // of them was read.
  Bytes other = sceneryimage::makeScenery({{9, {sceneryimage::makeRecord(9, {})}}});
  dir.write("FIELD", other);
  RunResult r = runWith({"--list", "FIELD", "--format", "tsv"});
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(countOf(r.out, "\n9\tBuilding\t"), 5) << r.out;
}

TEST_F(Names, DashIsRefusedAsTheNameOfEveryFileRead) {
  // The file is really there, so the refusal cannot come from a search that found nothing.
  dir.write("-.sc1", dir.read("FIELD.sc1"));
  writePlan();
  const std::vector<std::vector<std::string>> cases = {
      {"--list", "-"},
      {"--list", "-", "9:3"},
      {"--compare", "-", "FIELD"},
      {"--compare", "FIELD", "-"},
      {"--enlarge", "4", "--range", "3", "-", "9"},
      {"--reduce", "4", "--dry-run", "-", "9"},
      {"--apply", "plan.tsv", "-"},
  };
  expectEachRefused(cases, 2,
                    "sc1resize: the scenery NAME cannot be '-': the file is read by name, not from standard input; "
                    "try 'sc1resize --help'\n");
  EXPECT_FALSE(dir.exists("-_.sc1"));
}

// A mended fault: the dialogue looked only for NAME.sc1, where the command line
// took NAME.SC1 when named so.
TEST_F(Names, TheExtensionInAnotherCaseIsFoundByEveryForm) {
  Bytes field = dir.read("FIELD.sc1");
  // Made once while FIELD.sc1 is still there; both the command line and the dialogue must later
  // give these same bytes from each other spelling.
  ASSERT_EQ(runWith({"--enlarge", "4", "--range", "3", "--output", "ENLARGED", "FIELD", "9:3"}).exitStatus, 0);
  Bytes enlarged = dir.read("ENLARGED.sc1");
  // From here on the folder holds one spelling at a time. FIELD.sc1 would be found first, and two
  // other spellings together would be refused, as the next test shows; that is why each pass ends
  // by removing its file.
  dir.remove("FIELD.sc1");
  for (const char* name : {"FIELD.SC1", "FIELD.Sc1", "FIELD.sC1"}) {
    SCOPED_TRACE(name);
    dir.write(name, field);
    writePlan();
    // Windows opens FIELD.sc1 itself, whatever the case of the name on the disk.
    std::string found = testingWindowsProgram() ? "FIELD.sc1" : name;
    struct Case {
      std::vector<std::string> args;
      std::string out;
    } cases[] = {
        {{"--list", "FIELD", "9:3"}, "Objects in " + found + "\n"},
        {{"--list", "FIELD.sc1", "9:3"}, "Objects in " + found + "\n"},
        {{"--compare", "FIELD", name}, found + " and " + name + " hold the same objects"},
        {{"--reduce", "4", "--dry-run", "FIELD", "9:3"}, "FIELD_.sc1 not written (dry run): 1 object"},
        {{"--apply", "plan.tsv", "--dry-run", "FIELD"}, "FIELD_.sc1 not written (dry run): 1 object"},
    };
    // The edits among these are dry runs, so no FIELD_.sc1 is left behind to make the real edit
    // below refuse.
    for (const Case& c : cases) {
      SCOPED_TRACE(joined(c.args));
      RunResult r = runWith(c.args);
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    RunResult edit = runWith({"--enlarge", "4", "--range", "3", "FIELD", "9:3"});
    EXPECT_EQ(edit.exitStatus, 0) << edit.err;
    ASSERT_TRUE(dir.exists("FIELD_.sc1"));
    EXPECT_EQ(dir.read("FIELD_.sc1"), enlarged);
    // Removed before the dialogue starts: with a copy already there it would ask whether to
    // overwrite, and the script, which has no answer for that, would fall out of step.
    dir.remove("FIELD_.sc1");

    // The dialogue reads it, and names its copy by the rule.
    RunResult dialogue = runIn("FIELD\n9\n3\ny\nE\n4\n3\n\n0\n\n");
    EXPECT_EQ(dialogue.exitStatus, 0);
    EXPECT_NE(dialogue.out.find("Object type 9, number 3 successfully enlarged"), std::string::npos) << dialogue.out;
    ASSERT_TRUE(dir.exists("FIELD_.sc1"));
    EXPECT_EQ(dir.read("FIELD_.sc1"), enlarged);
    // Both edits went to a copy, so the input still holds what was written at the start of the
    // pass.
    EXPECT_EQ(dir.read(name), field);
    dir.remove("FIELD_.sc1");
    dir.remove(name);
  }
}

// FIELD.SC1 given in full names one file; it is the bare FIELD beside it that could mean either.
// So --compare is refused whichever side FIELD stands on.
TEST_F(Names, TwoNamesThatDifferOnlyInTheCaseOfTheExtensionAreRefusedNamingBoth) {
  if (testingWindowsProgram()) GTEST_SKIP() << "Windows finds NAME.sc1 whatever the case of its extension";
  Bytes field = dir.read("FIELD.sc1");
  dir.remove("FIELD.sc1");
  dir.write("FIELD.SC1", field);
  dir.write("FIELD.Sc1", field);
  writePlan();
  // Both forms give this reason in their own frame. The command line puts its name in front; the
  // dialogue begins with a capital and ends with a full stop, so the check below replaces the
  // first letter with T.
  const std::string why =
      "there is no FIELD.sc1, and both FIELD.Sc1 and FIELD.SC1 differ from it only in the case of the extension, "
      "so which to read is not known";
  const std::vector<std::vector<std::string>> cases = {
      {"--list", "FIELD"},
      {"--compare", "FIELD", "FIELD.SC1"},
      {"--compare", "FIELD.SC1", "FIELD"},
      {"--enlarge", "4", "--range", "3", "FIELD", "9"},
      {"--reduce", "4", "--in-place", "FIELD", "9"},
      {"--apply", "plan.tsv", "FIELD"},
  };
  expectEachRefused(cases, 1, "sc1resize: " + why + "\n");
  // The same refusal ends the dialogue with status 255, where the command line ends with 1.
  RunResult dialogue = runIn("FIELD\n\n");
  EXPECT_EQ(dialogue.exitStatus, 255);
  EXPECT_EQ(dialogue.out, NAME_QUESTION + "T" + why.substr(1) + ".\n");
  EXPECT_FALSE(dir.exists("FIELD_.sc1"));
  EXPECT_EQ(dir.read("FIELD.SC1"), field);
  EXPECT_EQ(dir.read("FIELD.Sc1"), field);
}

TEST_F(Names, AFolderGivenAsNameIsSaidToBeOne) {
  std::filesystem::create_directory(dir.file("example"));
  writePlan();
  const std::vector<std::vector<std::string>> cases = {
      {"--list", "example"},
      {"--compare", "example", "FIELD"},
      {"--enlarge", "4", "--range", "3", "example", "9"},
      {"--apply", "plan.tsv", "example"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(joined(args));
    RunResult r = runWith(args);
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "sc1resize: example: Not a regular file: it is a directory; to name the scenery files in it, give "
              "example/*.sc1\n");
  }
  EXPECT_FALSE(dir.exists("example_.sc1"));
}

// The hex fields spell the file name byte by byte: 46 ff 4c 44 is F, the byte that is no UTF-8, L
// and D, then 2e 73 63 31 is .sc1; the 5f in the output is the added underscore. The four cases
// cover both fields, each one alone, and neither.
TEST_F(Names, ANameThatIsNoUtf8ShowsItsBytesInTheJsonReport) {
  if (testingWindowsProgram()) GTEST_SKIP() << "Windows names are UTF-16, which always have a UTF-8 form";
  dir.write(
      "F\xff"
      "LD.sc1",
      dir.read("FIELD.sc1"));
  dir.write("\xc3\xa9t\xc3\xa9.sc1", dir.read("FIELD.sc1"));
  writePlan();
  struct Case {
    std::vector<std::string> args;
    // Taken from the name of the file found, not from the argument: the first and last cases type
    // it without and with .sc1 and expect the same digits.
    const char* inputHex;  // nullptr: no such field
    const char* outputHex;
  } cases[] = {
      {{"--reduce", "4", "--dry-run",
        "F\xff"
        "LD",
        "9:3"},
       "46ff4c442e736331",
       "46ff4c445f2e736331"},
      {{"--apply", "plan.tsv", "--dry-run", "--output", "F\xe9", "FIELD"}, nullptr, "46e92e736331"},
      {{"--reduce", "4", "--dry-run", "\xc3\xa9t\xc3\xa9", "9:3"}, nullptr, nullptr},
      {{"--reduce", "4", "--dry-run", "--output", "ok",
        "F\xff"
        "LD.sc1",
        "9:3"},
       "46ff4c442e736331",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--format", "json"});
    RunResult r = runWith(args);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    // The parser rejects text that is not valid UTF-8, so parsing also proves that no raw byte of
    // the name got into the report.
    nlohmann::ordered_json report = nlohmann::ordered_json::parse(r.out);
    std::vector<std::string> keys;
    for (auto& item : report.items()) keys.push_back(item.key());
    std::vector<std::string> wanted = {"input", "output", "changes"};
    // Each hex field belongs right after the text it spells out. With both present the order is
    // input, input_hex, output, output_hex, changes; the ordered JSON type keeps the keys as they
    // were written, so this can be checked.
    if (c.inputHex != nullptr) wanted.insert(wanted.begin() + 1, "input_hex");
    if (c.outputHex != nullptr) wanted.insert(wanted.end() - 1, "output_hex");
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + static_cast<long>(wanted.size())), wanted);
    // A missing key reads as an empty string here, which matches the empty string put in for
    // nullptr; one comparison thus covers both presence and content.
    EXPECT_EQ(report.value("input_hex", ""), c.inputHex != nullptr ? c.inputHex : "");
    EXPECT_EQ(report.value("output_hex", ""), c.outputHex != nullptr ? c.outputHex : "");
    // The text beside them stays, the bytes that are no UTF-8 replaced.
    EXPECT_TRUE(report["input"].is_string());
    EXPECT_TRUE(report["output"].is_string());
  }
}

}  // namespace

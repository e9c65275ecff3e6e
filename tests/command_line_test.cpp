// The program's arguments: help, version, usage errors and the object list.
#include <sys/stat.h>
#include <unistd.h>

#include "common/objects.h"
#include "support/fixtures.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;
using sceneryimage::makeRecord;

// Runs the program with many argument lists and checks exit status, standard output and standard
// error separately. Requests that succeed end with 0, usage errors with 2, and files that cannot
// be opened or fully read with 255. The tests work in the folder that SceneryFolder provides,
// where FIELD.sc1 holds the example scenery, and they add ODD.sc1 or CUT.sc1 when damaged input is
// needed. An edit of FIELD writes FIELD_.sc1, so the absence of that file shows that nothing was
// edited.
class CommandLine : public SceneryFolder {
 protected:
};

TEST_F(CommandLine, HelpAndVersionGoToStandardOutput) {
  RunResult help = runWith({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: sc1resize\n")) << help.out;
  EXPECT_NE(help.out.find("--list NAME"), std::string::npos);
  EXPECT_EQ(help.err, "");

  RunResult version = runWith({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_TRUE(version.out.starts_with("sc1resize ")) << version.out;
  // One newline in the whole output: the version text may not grow to a second line.
  EXPECT_EQ(countOf(version.out, "\n"), 1);
  EXPECT_EQ(version.err, "");

  RunResult shortHelp = runWith({"-h"});
  EXPECT_EQ(shortHelp.exitStatus, 0);
  EXPECT_EQ(shortHelp.out, help.out);
  RunResult shortVersion = runWith({"-V"});
  EXPECT_EQ(shortVersion.exitStatus, 0);
  EXPECT_EQ(shortVersion.out, version.out);
}

TEST_F(CommandLine, HelpShowsEveryForm) {
  RunResult help = runWith({"--help"});
  for (const char* form : {"       sc1resize --list NAME [OBJECT...] [--kind KIND]... [AREA]\n"
                           "                 [--format text|tsv|json|svg|html]\n",
                           "       sc1resize --compare OLD NEW [--format text|tsv|json|svg|html|plan]\n",
                           "       sc1resize --enlarge FACTOR --range NM [DESTINATION] [--force] [--dry-run]\n"
                           "                 [--format text|json] [--quiet] [--kind KIND]... [AREA] NAME OBJECT...\n",
                           "       sc1resize --reduce FACTOR [DESTINATION] [--force] [--dry-run]\n"
                           "                 [--format text|json] [--quiet] [--kind KIND]... [AREA] NAME OBJECT...\n",
                           "       sc1resize --apply PLAN [--match place] [DESTINATION] [--force] [--dry-run]\n"
                           "                 [--format text|json] [--quiet] NAME\n",
                           "       DESTINATION: --output NAME | --output-dir DIR | --in-place[=SUFFIX]\n",
                           "       AREA: --within A1,B1,A2,B2 | --near A,B --radius R (with AREA, OBJECT\n",
                           "       sc1resize --help | --version\n"}) {
    SCOPED_TRACE(form);
    EXPECT_NE(help.out.find(form), std::string::npos) << help.out;
  }
  // Every building kind, by the name the dialogue shows for it.
  for (int8_t code = 2; code < 50; code = static_cast<int8_t>(code + 2)) {
    EXPECT_NE(help.out.find(common::buildingKindName(code)), std::string::npos) << static_cast<int>(code);
  }
}

TEST_F(CommandLine, AnyOtherArgumentIsAOneLineUsageError) {
  // The cases cover unknown options, a name without an option, an option without its value, and
  // arguments left over after a complete request. In "--list FIELD extra" the last word stands
  // where an OBJECT may, but it names none.
  const std::vector<std::vector<std::string>> cases = {
      {"--frobnicate"},
      {"FIELD"},
      {"--list"},
      {"--help", "extra"},
      {"--list", "FIELD", "extra"},
      {"--list=FIELD", "extra"},
      {"--version", "--help"},
      {"-h", "extra"},
      {"--"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    RunResult r = runWith(args);
    EXPECT_EQ(r.exitStatus, 2);
    // Empty even for "--list FIELD extra", so the arguments are judged before any of the listing
    // is printed.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(countOf(r.err, "\n"), 1);
    EXPECT_TRUE(r.err.starts_with("sc1resize: ")) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos);
    EXPECT_FALSE(dir.exists("FIELD_.sc1"));
  }
}

// A position is printed B first, then A, each as value / 65536 + 16384.0001. Polygon 1 has A =
// 65536 and B = -65536, hence 16383.0001: 16385.0001; the road's B = 6144 gives 16384.09385, shown
// as 16384.0939. Range 4660 / 7.23 gives 644.54 nm. Types 3 and 5 keep their headings although
// they are empty.
const std::string EXAMPLE_LIST =
    "Objects in FIELD.sc1\n"
    "\n2: Polygon\n"
    "  object 1: 16383.0001: 16385.0001  ScaleCode 4  range 4660 (644.54 nm)\n"
    "  object 2: 16382.0001: 16386.0001  ScaleCode 4  range 4660 (644.54 nm)\n"
    "  object 3: 16381.0001: 16387.0001  ScaleCode 4  range 4660 (644.54 nm)\n"
    "\n3: River\n  no objects\n"
    "\n4: Road\n"
    "  object 1: 16384.0939: 16384.0314  ScaleCode 4  range 4660 (644.54 nm)\n"
    "\n5: Line\n  no objects\n"
    "\n7: Mountain\n"
    "  object 1: 16369.0001: 16399.0001  ScaleCode 4  range 4660 (644.54 nm)\n"
    "\n8: Gate\n"
    "  object 1: 16387.0001: 16386.0001  ScaleCode 4  range 4660 (644.54 nm)  library object\n"
    "\n9: Building\n"
    "  object 1: 16383.7501: 16384.5001  ScaleCode 4  range 4660 (644.54 nm)  Rectangular flat roof\n"
    "  object 2: 16383.5001: 16385.0001  ScaleCode 4  range 4660 (644.54 nm)  Control tower\n"
    "  object 3: 16383.2501: 16385.5001  ScaleCode 4  range 4660 (644.54 nm)  Coniferous tree\n"
    "  object 4: 16383.0001: 16386.0001  ScaleCode 4  range 4660 (644.54 nm)  Automobile  library object\n"
    "  object 5: 16382.7501: 16386.5001  ScaleCode 4  range 4660 (644.54 nm)  Thermal generator\n";

TEST_F(CommandLine, ListShowsEveryObjectAndWritesNothing) {
  // The extension, the equals sign, the order of the options and an explicit text format must make
  // no difference: all six forms are held to the same output.
  const std::vector<std::vector<std::string>> forms = {
      {"--list", "FIELD"},
      {"--list=FIELD"},
      {"--list", "FIELD.sc1"},
      {"--list=FIELD.sc1"},
      {"--list", "FIELD", "--format", "text"},
      {"--format=text", "--list", "FIELD"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form[0] + (form.size() > 1 ? " " + form[1] : ""));
    RunResult r = runWith(form);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, EXAMPLE_LIST);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(dir.exists("FIELD_.sc1"));
    EXPECT_EQ(dir.read("FIELD.sc1"), sceneryimage::makeExampleScenery());
  }
}

// The input answers the dialogue line by line: file FIELD, type 9, object 3, y, then E with factor
// 16 and range 10. The result goes to FIELD_.sc1, which the list then reads.
TEST_F(CommandLine, ListShowsTheObjectThatTheDialogueFindsUnderTheSameNumber) {
  // After an edit, the list shows what the dialogue wrote.
  RunResult edit = runIn("FIELD\n9\n3\ny\nE\n16\n10\n\n0\n\n");
  ASSERT_EQ(edit.exitStatus, 0);
  RunResult r = runWith({"--list", "FIELD_"});
  EXPECT_EQ(r.exitStatus, 0);
  // Factor 16 takes the ScaleCode from 4 to 6. A range of 10 nm is 72.3 units, stored as 72, and
  // 72 / 7.23 is shown as 9.96 nm.
  EXPECT_NE(r.out.find("  object 3: 16383.2501: 16385.5001  ScaleCode 6  range 72 (9.96 nm)  Coniferous tree\n"),
            std::string::npos)
      << r.out;
}

TEST_F(CommandLine, ListShowsShortAndDamagedRecordsAsSuch) {
  // Building 1 ends after 20 bytes, which still hold range, kind and ScaleCode but not the
  // positions. Building 3 is three bytes whose length field says 1, less than the record already
  // occupies. Building 4 is sound, to show what happens after a damaged record.
  Bytes image = sceneryimage::makeScenery({
      {9,
       {makeRecord(9, {.length = 20, .buildingKind = 31}), makeRecord(9, {.buildingKind = 60}), Bytes{0x3E, 0x01, 0x00},
        makeRecord(9, {})}},
      {2, {makeRecord(2, {.length = 3})}},
  });
  dir.write("ODD.sc1", image);
  RunResult r = runWith({"--list", "ODD"});
  EXPECT_EQ(r.exitStatus, 0);
  // Taken from the image, so the expected message follows the layout that makeScenery produces.
  std::string damagedAt = std::to_string(recordPosition(image, 9, 3));
  EXPECT_NE(r.out.find("\n2: Polygon\n  object 1: too short to change (3 bytes)\n"), std::string::npos) << r.out;
  EXPECT_NE(
      r.out.find("\n9: Building\n"
                 "  object 1: ScaleCode 4  range 4660 (644.54 nm)  Control tower  too short to change (20 bytes)\n"
                 "  object 2: 16384.0001: 16384.0001  ScaleCode 4  range 4660 (644.54 nm)  unknown (kind code 60)\n"
                 "  object 3: damaged: its record at file position " +
                 damagedAt + " gives a length of 1 bytes\n"),
      std::string::npos)
      << r.out;
  // The listing of the section stops at the damaged record, yet the status stays 0.
  EXPECT_EQ(countOf(r.out, "object 4"), 0);
}

TEST_F(CommandLine, ListReportsFilesItCannotOpenOrRead) {
  RunResult missing = runWith({"--list", "NOPE"});
  EXPECT_EQ(missing.exitStatus, 255);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "sc1resize: NOPE.sc1: No such file or directory\n");

  Bytes image = sceneryimage::makeExampleScenery();
  image.resize(image.size() - 5);  // the last building is cut off
  dir.write("CUT.sc1", image);
  RunResult cut = runWith({"--list", "CUT"});
  EXPECT_EQ(cut.exitStatus, 255);
  EXPECT_NE(cut.out.find("  object 4: "), std::string::npos);
  EXPECT_EQ(countOf(cut.out, "object 5"), 0);
  EXPECT_EQ(cut.err,
            "sc1resize: CUT.sc1: Read error: the file ended too early: it is 413 bytes long, and the record of 9:5 "
            "Building at offset 377 runs to 417\n");
}

TEST_F(CommandLine, ListOpensAReadOnlyFile) {
  if (testingWindowsProgram()) GTEST_SKIP() << "file modes are POSIX ones";
  // Without write permission, a program that opened the file for reading and writing would fail
  // here.
  chmod(dir.file("FIELD.sc1").c_str(), 0444);
  // Root may open any file: the program runs as an ordinary user then.
  handToOrdinaryUser(dir.path());
  RunResult r = runWith({"--list", "FIELD"}, {.asOrdinaryUser = true});
  // This status means that the program could not be started as that user, so it has to be tested
  // before the status is expected to be 0.
  if (r.exitStatus == ORDINARY_USER_CANNOT_RUN) GTEST_SKIP() << ORDINARY_USER_CANNOT_RUN_WHY;
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.out, EXAMPLE_LIST);
}

}  // namespace

// Names that the file system of their folder takes for one: outputs of a run
// over many files that differ in case alone are refused before anything is
// written wherever the folder folds case (Windows and Wine, vfat, ext4's
// case-folding folders) or cannot say (FUSE), and written where names differ by
// their bytes, as they do beside them.
#include <filesystem>
#include <map>

#include "support/fixtures.h"
#include "support/own_file_system.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;
namespace fs = std::filesystem;

// Every file under folder, with its bytes, by its path from there.
std::map<std::string, Bytes> contents(const std::string& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).string()] = sceneryimage::readFile(entry.path().string());
    }
  }
  return files;
}

struct Row {
  const char* what;
  std::vector<std::string> names;  // inputs, made under the folder with the example's bytes
  std::vector<std::string> args;   // before the names
  std::vector<std::string> there;  // files there already, with other bytes
  const char* told;                // what the refusal says, or nullptr for every file edited
};

constexpr char ONE_NAME[] = " as one name";

// Each row in a fresh folder under parent: refused with status 2 and nothing
// written, or every file edited.
void expectRows(const std::string& parent, const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir(parent);
    for (const std::string& name : row.names) {
      fs::create_directories(fs::path(dir.file(name)).parent_path());
      dir.write(name, sceneryimage::makeExampleScenery());
    }
    for (const std::string& name : row.there) {
      fs::create_directories(fs::path(dir.file(name)).parent_path());
      dir.write(name, Bytes{1, 2, 3});
    }
    std::map<std::string, Bytes> before = contents(dir.path());
    std::vector<std::string> argv = {SC1RESIZE_BINARY, "--reduce", "4", "-s", "9"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    argv.insert(argv.end(), row.names.begin(), row.names.end());
    RunResult r = run(argv, "", {.cwd = dir.path()});
    if (row.told != nullptr) {
      EXPECT_EQ(r.exitStatus, 2) << r.out << r.err;
      EXPECT_NE(r.err.find(row.told), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(contents(dir.path()), before);
      if (row.there.empty()) {
        EXPECT_FALSE(dir.exists("out"));
      }
    } else {
      EXPECT_EQ(r.exitStatus, 0) << r.err;
      std::string count = std::to_string(row.names.size());
      EXPECT_NE(r.out.find(count + " files: " + count + " edited, 0 unchanged, 0 refused, 0 failed"), std::string::npos)
          << r.out;
    }
  }
}

const std::vector<std::string> INTO_OUT = {"--output-dir", "out", "--force"};

// Two inputs of different folders, one name in the folder of their outputs.
const Row CASE_APART = {"two outputs apart in case alone", {"a/FIELD.sc1", "b/field.sc1"}, INTO_OUT, {}, ONE_NAME};
const Row ONE_THERE = {"two outputs apart in case, one of them there",
                       {"a/FIELD.sc1", "b/field.sc1"},
                       INTO_OUT,
                       {"out/FIELD.sc1"},
                       ONE_NAME};
const Row ACCENTED = {"accented capitals and small letters",
                      {"a/\xC3\x89T\xC3\x89.sc1", "b/\xC3\xA9t\xC3\xA9.sc1"},
                      INTO_OUT,
                      {},
                      ONE_NAME};
const Row OTHER_NAMES = {"names that differ beyond case", {"a/FIELD.sc1", "b/fielt.sc1"}, INTO_OUT, {}, nullptr};
const Row SHARP_S = {"a sharp s and ss",
                     {"a/STRASSE.sc1",
                      "b/stra\xC3\x9F"
                      "e.sc1"},
                     INTO_OUT,
                     {},
                     ONE_NAME};

TEST(CaseFolding, UnderWineOutputsApartInCaseAloneAreOneName) {
  if (!testingWindowsProgram()) {
    GTEST_SKIP() << "Wine's file names fold case; this build's program meets a Linux file system here "
                    "(configure with -DSC1RESIZE_TEST_PROGRAM=\"wine;/path/to/sc1resize.exe\")";
  }
  Row sharpS = SHARP_S;
  sharpS.told = nullptr;  // Windows folds a letter to one letter: "ss" is not "\xC3\x9F" there
  expectRows(fs::temp_directory_path().string(),
             {CASE_APART,
              ONE_THERE,
              ACCENTED,
              OTHER_NAMES,
              sharpS,
              {"an output and another's input", {"FIELD.sc1", "fIELD_.sc1"}, {}, {}, "which is the input"},
              {"a kept original and another's input",
               {"FIELD.sc1", "fIELD.sc1.ORIG"},
               {"--in-place=.orig"},
               {},
               "which is the input"}});
}

// The Windows program under Wine sees Wine's names, whatever folder holds them.
const char WINE_FOLDS_CASE[] = "Wine folds the case of names itself, whatever file system holds them";

// FUSE does not tell how its names compare: whatever Unicode folds alike is
// taken as one, unless the two are already there as two files.
TEST(CaseFolding, OnFuseNamesThatFoldAlikeAreRefused) {
  OwnFileSystem fuse(WINE_FOLDS_CASE);
  fuse.mountFuseView();
  if (!fuse.unusable().empty()) GTEST_SKIP() << fuse.unusable();
  expectRows(fuse.folder.path(),
             {CASE_APART,
              ONE_THERE,
              ACCENTED,
              OTHER_NAMES,
              SHARP_S,
              // Latin-1 bytes are no UTF-8: only the bytes compare.
              {"names that are no UTF-8", {"a/\xC9T\xC9.sc1", "b/\xE9t\xE9.sc1"}, INTO_OUT, {}, nullptr},
              {"two files there already, each its own",
               {"a/FIELD.sc1", "b/field.sc1"},
               INTO_OUT,
               {"out/FIELD.sc1", "out/field.sc1"},
               nullptr},
              {"two inputs there, each its own", {"FIELD.sc1", "field.sc1"}, {"--in-place"}, {}, nullptr}});
}

TEST(CaseFolding, OnVfatOutputsApartInCaseAloneAreOneName) {
  OwnFileSystem vfat(WINE_FOLDS_CASE);
  vfat.mountImage("16M", {"mkfs.vfat"}, "a vfat file system");
  if (!vfat.unusable().empty()) GTEST_SKIP() << vfat.unusable();
  expectRows(vfat.folder.path(), {CASE_APART, ONE_THERE});
}

// ext4 folds case in the folders marked so, and in those made in them.
TEST(CaseFolding, InAnExt4CaseFoldingFolderOutputsThatFoldAlikeAreOneName) {
  OwnFileSystem ext4(WINE_FOLDS_CASE);
  ext4.mountImage("32M", {"mkfs.ext4", "-q", "-F", "-O", "casefold"}, "an ext4 file system that folds case");
  if (!ext4.unusable().empty()) GTEST_SKIP() << ext4.unusable();
  std::string folding = ext4.folder.file("folding");
  fs::create_directories(folding);
  RunResult marked = run({"chattr", "+F", folding}, "");
  if (marked.exitStatus != 0) GTEST_SKIP() << "this kernel's ext4 folds no case (chattr +F): " << marked.err;
  std::string plain = ext4.folder.file("plain");
  fs::create_directories(plain);
  expectRows(folding, {CASE_APART, ONE_THERE, ACCENTED, OTHER_NAMES, SHARP_S});
  Row written = CASE_APART;
  written.told = nullptr;
  expectRows(plain, {written});
}

}  // namespace

// A replaced file keeps its access: the mode, the ACL entries exactly and the
// extended attributes it had, whichever form replaces it, as an edit of it
// where it is would; what cannot be kept is told, and never leaves more
// access than the file had.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "support/fixtures.h"
#include "support/strace.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

// The dialogue's answers that overwrite FIELD_.sc1 with an edited copy.
const std::string OVERWRITE_WITH_AN_EDITED_COPY = "FIELD\ny\n9\n3\ny\nR\n4\n\n0\n\n";

// strace's options that refuse every second name, as a file system without
// them does: the original is then kept as a copy.
const std::vector<std::string> NO_SECOND_NAME = {"-e", "inject=link,linkat:error=EPERM"};

class Access : public SceneryFolder {
 protected:
  void SetUp() override {
    SceneryFolder::SetUp();
    if (testingWindowsProgram()) GTEST_SKIP() << "ACLs and extended attributes of this kind are the POSIX program's";
    RunResult acl = run({"setfacl", "-m", "u:1234:r", dir.file("FIELD.sc1")}, "");
    if (acl.exitStatus == 127) GTEST_SKIP() << "setfacl is not installed (package acl)";
    if (acl.exitStatus != 0) GTEST_SKIP() << "no ACLs on this file system: " << acl.err;
    RunResult attr = run({"setfattr", "-n", "user.try", "-v", "1", dir.file("FIELD.sc1")}, "");
    if (attr.exitStatus == 127) GTEST_SKIP() << "setfattr is not installed (package attr)";
    if (attr.exitStatus != 0) GTEST_SKIP() << "no extended attributes on this file system: " << attr.err;
    dir.write("FIELD.sc1", sceneryimage::makeExampleScenery());
  }

  // The ACL as getfacl tells it, without the file's name; numbers for names.
  static std::string aclOf(const std::string& path) {
    RunResult got = run({"getfacl", "-c", "-n", path}, "");
    EXPECT_EQ(got.exitStatus, 0) << got.err;
    return got.out;
  }

  // The user and trusted attributes with their values, without the file's name.
  static std::string attributesOf(const std::string& path) {
    RunResult got = run({"getfattr", "-d", "-m", "^(user|trusted)\\.", "--absolute-names", path}, "");
    EXPECT_EQ(got.exitStatus, 0) << got.err;
    size_t line = got.out.find('\n');
    return line == std::string::npos ? got.out : got.out.substr(line + 1);
  }

  static void shell(const std::string& folder, const std::string& command) {
    RunResult r = run({"sh", "-c", command}, "", {.cwd = folder});
    ASSERT_EQ(r.exitStatus, 0) << command << ": " << r.err;
  }
};

// A form of the program that replaces a file: how it is run, and which file.
struct Form {
  const char* what;
  std::vector<std::string> args;  // empty: the dialogue, answered by script
  std::string script;
  std::string replaced;
  std::string keptOriginal = {};
  std::vector<std::string> strace = {};
};

const Form FORMS[] = {
    {"--in-place", {"--reduce", "4", "--in-place", "FIELD", "9:1"}, "", "FIELD.sc1"},
    {"--force --output over an existing output",
     {"--reduce", "4", "--force", "--output", "SO", "FIELD", "9:1"},
     "",
     "SO.sc1"},
    {"the dialogue's overwrite", {}, OVERWRITE_WITH_AN_EDITED_COPY, "FIELD_.sc1"},
    {"--in-place=.orig, the original kept as a copy",
     {"--reduce", "4", "--in-place=.orig", "FIELD", "9:1"},
     "",
     "FIELD.sc1",
     "FIELD.sc1.orig",
     NO_SECOND_NAME},
};

// The command line of a form, under strace where it asks for it.
std::vector<std::string> commandOf(const Form& form) {
  std::vector<std::string> argv;
  if (!form.strace.empty()) {
    argv = {findStrace(), "-f", "-qqq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0"};
    argv.insert(argv.end(), form.strace.begin(), form.strace.end());
  }
  argv.push_back(SC1RESIZE_BINARY);
  argv.insert(argv.end(), form.args.begin(), form.args.end());
  return argv;
}

// Each way a replaced file's access was seen to change: the edit leaves its
// ACL and attributes exactly as they were, as sed -i does to a copy of it,
// whatever the folder's default ACL says, and tells nothing.
TEST_F(Access, AReplacedFileKeepsItsAclAndAttributes) {
  struct Situation {
    const char* what;
    std::string file;    // run on the replaced file, as FILE
    std::string folder;  // run in its folder after that
  } situations[] = {
      {"a folder given a default ACL after the file was made", "chmod 640 FILE", "setfacl -d -m u:1234:rwx ."},
      {"a file with an ACL of its own", "chmod 640 FILE && setfacl -m u:1234:rw,g::r,m::rw FILE", ""},
      {"its own ACL in a folder with a default ACL", "chmod 600 FILE && setfacl -m u:1234:r,g:4321:rw,m::rw FILE",
       "setfacl -d -m u:1234:rwx,g::rwx,m::rwx ."},
      {"extended attributes", "setfattr -n user.note -v 'from the author' FILE", ""},
  };
  const bool root = geteuid() == 0;
  int row = 0;
  for (const Situation& situation : situations) {
    for (const Form& form : FORMS) {
      SCOPED_TRACE(std::string(situation.what) + ", " + form.what);
      if (!form.strace.empty() && !straceUnusable().empty()) {
        std::cout << "skipped " << form.what << ": " << straceUnusable() << "\n";
        continue;
      }
      std::string folder = dir.file("row" + std::to_string(++row));
      std::filesystem::create_directory(folder);
      std::string replaced = folder + "/" + form.replaced;
      dir.write("row" + std::to_string(row) + "/FIELD.sc1", sceneryimage::makeExampleScenery());
      if (form.replaced != "FIELD.sc1") {
        dir.write("row" + std::to_string(row) + "/" + form.replaced, sceneryimage::makeExampleScenery());
      }
      std::string command = situation.file;
      for (size_t at; (at = command.find("FILE")) != std::string::npos;) command.replace(at, 4, form.replaced);
      ASSERT_NO_FATAL_FAILURE(shell(folder, command));
      if (root) {
        ASSERT_NO_FATAL_FAILURE(shell(folder, "setfattr -n trusted.note -v 'for root' " + form.replaced));
      }
      ASSERT_NO_FATAL_FAILURE(shell(folder, "cp -a " + form.replaced + " SED.sc1"));
      if (!situation.folder.empty()) {
        ASSERT_NO_FATAL_FAILURE(shell(folder, situation.folder));
      }
      ASSERT_NO_FATAL_FAILURE(shell(folder, "sed -i 's/x/x/' SED.sc1"));
      std::string acl = aclOf(replaced);
      std::string attributes = attributesOf(replaced);
      ASSERT_EQ(aclOf(folder + "/SED.sc1"), acl);

      RunResult r =
          form.args.empty() ? runProgram(form.script, {.cwd = folder}) : run(commandOf(form), "", {.cwd = folder});
      ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
      EXPECT_EQ(r.err.find("could not be kept"), std::string::npos) << r.err;
      EXPECT_NE(dir.read("row" + std::to_string(row) + "/" + form.replaced), sceneryimage::makeExampleScenery());
      EXPECT_EQ(aclOf(replaced), acl);
      EXPECT_EQ(attributesOf(replaced), attributes);
      if (!form.keptOriginal.empty()) {
        std::string kept = folder + "/" + form.keptOriginal;
        EXPECT_EQ(dir.read("row" + std::to_string(row) + "/" + form.keptOriginal), sceneryimage::makeExampleScenery());
        EXPECT_EQ(aclOf(kept), acl);
        EXPECT_EQ(attributesOf(kept), attributes);
      }
    }
  }
}

// Where the ACL and the attributes cannot be given to the new file, the run
// says so once for each file, names what was not kept and ends as it would;
// the file gets no entry that the folder's default ACL would add, and its
// owning group no more than it had.
TEST_F(Access, WhatCannotBeKeptIsToldAndAddsNoAccess) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  const std::string NOT_KEPT =
      ": its ACL and its extended attributes user.note could not be kept from the file it replaces";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> strace;
    std::vector<std::string> told;
  } cases[] = {
      {"--in-place", {"--reduce", "4", "--in-place", "FIELD", "9:1"}, {}, {"FIELD.sc1"}},
      {"--in-place=.orig, the original kept as a copy",
       {"--reduce", "4", "--in-place=.orig", "FIELD", "9:1"},
       NO_SECOND_NAME,
       {"FIELD.sc1.orig", "FIELD.sc1"}},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = "row" + std::to_string(++row);
    std::string folder = dir.file(name);
    std::filesystem::create_directory(folder);
    dir.write(name + "/FIELD.sc1", sceneryimage::makeExampleScenery());
    ASSERT_NO_FATAL_FAILURE(shell(folder, "chmod 640 FIELD.sc1 && setfacl -m u:1234:rw,g::r,m::rw FIELD.sc1"));
    ASSERT_NO_FATAL_FAILURE(shell(folder, "setfattr -n user.note -v kept FIELD.sc1"));
    ASSERT_NO_FATAL_FAILURE(shell(folder, "setfacl -d -m u:1234:rwx,u:4321:rwx,g::rwx,m::rwx ."));
    Form form{c.what, c.args, "", "FIELD.sc1", "", c.strace};
    form.strace.insert(form.strace.end(), {"-e", "inject=fsetxattr:error=EPERM"});
    RunResult r = run(commandOf(form), "", {.cwd = folder});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::string told;
    for (const std::string& file : c.told) told += "sc1resize: " + file + NOT_KEPT + "\n";
    EXPECT_EQ(r.err, told);
    for (const std::string& file : c.told) {
      SCOPED_TRACE(file);
      std::string acl = aclOf(folder + "/" + file);
      EXPECT_EQ(acl, "user::rw-\ngroup::r--\nother::---\n\n");
    }
  }
}

}  // namespace

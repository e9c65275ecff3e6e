// Every failed system call of a command-line edit names its file, as a file
// that cannot be opened is named: the one written, read or made.
#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/strace.h"

namespace {

using namespace testsupport;
using sceneryimage::Bytes;

struct EditForm {
  std::vector<std::string> args;
  std::string output;  // the file the edit publishes
};

const EditForm FORMS[] = {
    {{"--reduce", "4", "FIELD", "9:1"}, "FIELD_.sc1"},
    {{"--enlarge", "16", "--range", "10", "--output", "OUT", "FIELD", "9:1"}, "OUT.sc1"},
    {{"--reduce", "4", "--in-place", "FIELD", "9:1"}, "FIELD.sc1"},
    {{"--reduce", "4", "--in-place=.orig", "FIELD", "9:1"}, "FIELD.sc1"},
    {{"--apply", "PLAN.tsv", "--in-place", "FIELD"}, "FIELD.sc1"},
};

// Where a failure is made, given the form's output and its hidden file.
enum class Traced { input, made };

struct Failure {
  const char* what;
  Traced traced;
  std::vector<std::string> injections;
  // The message, with {made} and {output} for the form's hidden file and output.
  std::string told;
};

// The kernel's copy refused as unsupported, so that the copy is read and written.
const char NO_KERNEL_COPY[] = "copy_file_range:error=ENOSYS";

const Failure FAILURES[] = {
    {"a full disk at the copy's write",
     Traced::made,
     {NO_KERNEL_COPY, "write:error=ENOSPC"},
     "{made}: Write error: No space left on device"},
    {"a failing disk at the flush", Traced::made, {"fsync:error=EIO"}, "{made}: Write error: Input/output error"},
    {"the permissions refused", Traced::made, {"fchmod:error=EIO"}, "{made}: Write error: Input/output error"},
    {"a failing disk at the input's read",
     Traced::input,
     {NO_KERNEL_COPY, "read:error=EIO:when=1+"},
     "FIELD.sc1: Read error: Input/output error"},
    {"no file can be made beside the output",
     Traced::made,
     {"openat:error=EACCES"},
     "Cannot create a file beside {output}: Permission denied"},
    {"the rename onto the output",
     Traced::made,
     {"rename,renameat,renameat2:error=EIO"},
     "{output}: Write error: Input/output error"},
};

std::string filled(std::string text, const std::string& made, const std::string& output) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{made}", made}, {"{output}", output}}) {
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  }
  return text;
}

class NamedFailures : public SceneryFolder {
 protected:
  void reset() {
    for (const char* name : {"FIELD_.sc1", "OUT.sc1", "FIELD.sc1.orig"}) dir.remove(name);
    dir.write("FIELD.sc1", sceneryimage::makeExampleScenery());
    std::string plan = "type\tnumber\toffset\tscale_code\n9\t1\t" +
                       std::to_string(recordPosition(sceneryimage::makeExampleScenery(), 9, 1)) + "\t7\n";
    dir.write("PLAN.tsv", Bytes(plan.begin(), plan.end()));
  }
};

TEST_F(NamedFailures, EachFailedCallOfAnEditNamesItsFile) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  std::string folder = realPath(dir.path()) + "/";
  for (const EditForm& form : FORMS) {
    std::string made = "." + form.output + ".part";
    for (const Failure& failure : FAILURES) {
      SCOPED_TRACE(joined(form.args) + ": " + failure.what);
      reset();
      // A sanitizer build's leak check cannot run under a tracer.
      std::vector<std::string> argv = quietStrace({"-f", "-o", "/dev/null"});
      // By the path a descriptor leads to, and by the name a call gives.
      // The hidden file, which does not exist yet, by both.
      if (failure.traced == Traced::input) {
        argv.insert(argv.end(), {"-P", folder + "FIELD.sc1"});
      } else {
        argv.insert(argv.end(), {"-P", folder + made, "-P", made});
      }
      for (const std::string& injection : failure.injections) argv.insert(argv.end(), {"-e", "inject=" + injection});
      argv.push_back(SC1RESIZE_BINARY);
      argv.insert(argv.end(), form.args.begin(), form.args.end());
      RunResult r = run(argv, "", {.cwd = dir.path()});
      EXPECT_EQ(r.exitStatus, 255);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "sc1resize: " + filled(failure.told, made, form.output) + "\n");
      EXPECT_EQ(dir.read("FIELD.sc1"), sceneryimage::makeExampleScenery());
      EXPECT_EQ(hiddenEntries(dir.path()), std::vector<std::string>());
    }
  }
}

// A failure once the edit is in place names its file too, and tells where
// every file of the edit is.
TEST_F(NamedFailures, AFailedCloseOfThePublishedOutputNamesIt) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  std::string folder = realPath(dir.path()) + "/";
  TempDir logs;
  for (const EditForm& form : FORMS) {
    SCOPED_TRACE(joined(form.args));
    std::string made = "." + form.output + ".part";
    auto traced = [&](const std::vector<std::string>& strace) {
      std::vector<std::string> argv = quietStrace({"-f", "-P", made, "-P", folder + made, "-P", folder + form.output});
      argv.insert(argv.end(), strace.begin(), strace.end());
      argv.push_back(SC1RESIZE_BINARY);
      argv.insert(argv.end(), form.args.begin(), form.args.end());
      reset();
      return run(argv, "", {.cwd = dir.path()});
    };
    // The output's last close: the first one of it after it took its name.
    std::string log = logs.file("trace");
    ASSERT_EQ(traced({"-y", "-o", log, "-e", "trace=close,rename,renameat,renameat2"}).exitStatus, 0);
    int closes = 0, last = 0;
    bool renamed = false;
    std::ifstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("rename") != std::string::npos && line.find(made) != std::string::npos) renamed = true;
      if (line.find("close(") == std::string::npos) continue;
      ++closes;
      // Not the replaced file's, which shows as deleted.
      if (renamed && last == 0 && line.find("/" + form.output + ">)") != std::string::npos) last = closes;
    }
    ASSERT_GT(last, 0) << "no close after the rename";
    RunResult r =
        traced({"-o", "/dev/null", "-e", "trace=close", "-e", "inject=close:error=EIO:when=" + std::to_string(last)});
    EXPECT_EQ(r.exitStatus, 255);
    std::string told = "sc1resize: " + form.output + ": Write error: Input/output error\n";
    if (form.args[2] == "--in-place=.orig") told += "sc1resize: FIELD.sc1.orig is in place, whole\n";
    told += "sc1resize: " + form.output + " is in place, whole\n";
    EXPECT_EQ(r.err, told);
  }
}

// The listing and the comparison name the file whose read failed, of two.
TEST_F(NamedFailures, AFailedReadOfAListingOrAComparisonNamesItsFile) {
  if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  std::string folder = realPath(dir.path()) + "/";
  reset();
  dir.write("OLD.sc1", sceneryimage::makeExampleScenery());
  struct Case {
    std::vector<std::string> args;
    const char* failing;
    std::string injection;
  } cases[] = {
      {{"--list", "FIELD"}, "FIELD.sc1", "pread64:error=EIO"},
      {{"--list", "FIELD", "--format", "json"}, "FIELD.sc1", "pread64:error=EIO"},
      {{"--list", "FIELD"}, "FIELD.sc1", "read:error=EIO:when=1+"},  // the section directory
      {{"--compare", "OLD", "FIELD"}, "FIELD.sc1", "pread64:error=EIO"},
      {{"--compare", "OLD", "FIELD"}, "OLD.sc1", "pread64:error=EIO"},
      {{"--compare", "OLD", "FIELD"}, "OLD.sc1", "fstat,newfstatat,statx:error=EIO:when=2+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args) + ": " + c.failing + " " + c.injection);
    std::vector<std::string> argv = quietStrace(
        {"-f", "-o", "/dev/null", "-P", folder + c.failing, "-e", "inject=" + c.injection, SC1RESIZE_BINARY});
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = run(argv, "", {.cwd = dir.path()});
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_TRUE(r.err.ends_with("sc1resize: " + std::string(c.failing) + ": Read error: Input/output error\n"))
        << r.err;
  }
}

}  // namespace

// Runs the program over one fuzz input: a script, then a zero byte, then the
// scenery file that the script works on. A script is the dialogue's answers,
// typed; or, when its first byte is COMMAND_LINE, the command line's arguments,
// one a line, and after a line "--plan" the plan that --apply reads.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "commandline/command_line.h"
#include "console/console.h"
#include "editor/session.h"
#include "scenery_image.h"

namespace {

constexpr char COMMAND_LINE = '\x01';

// A folder short enough that both paths made from it fit the name question's
// 19 characters: "/tmp/abcdef/F.sc1" and "/tmp/abcdef/F_.sc1".
std::string folder;
std::string inputPath;
std::string outputPath;        // the dialogue's copy, and the command line's default output
std::string namedOutputPath;   // every --output of the command line
std::string folderOutputPath;  // every --output-dir's output: the input's name in the folder D
std::string backupPath;        // every --in-place=SUFFIX's kept original
std::string planPath;          // every --apply's plan
std::FILE* sink = nullptr;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_dialogue: %s\n", what);
  std::abort();
}

void removeFolder() {
  std::remove(namedOutputPath.c_str());
  std::remove(folderOutputPath.c_str());
  std::remove(backupPath.c_str());
  std::remove(planPath.c_str());
  rmdir((folder + "/D").c_str());
  std::remove(outputPath.c_str());
  std::remove(inputPath.c_str());
  rmdir(folder.c_str());
}

// What a command-line script asks for beside its arguments.
struct CommandLine {
  std::vector<std::string> arguments;
  bool comparing = false;
  bool inPlace = false;
  std::string plan;
};

// The script's lines as arguments, kept to the folder: no argument may hold a
// path, every --output, --output-dir, --apply and --list names the folder's
// files, --compare the input and the second file beside it, and the scenery
// name, first, is the folder's file.
CommandLine commandLineArguments(const std::string& script) {
  CommandLine form;
  std::vector<std::string> lines;
  bool listing = false;
  for (size_t start = 0; start <= script.size();) {
    size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    std::string line = script.substr(start, end - start);
    start = end + 1;
    if (line == "--plan") {
      form.plan = start < script.size() ? script.substr(start) : std::string();
      break;
    }
    if (line.find('/') != std::string::npos) continue;
    if (line.starts_with("--output-dir")) {
      line = "--output-dir=" + folder + "/D";
    } else if (line.starts_with("--output")) {
      line = "--output=" + folder + "/O";
    }
    if (line.starts_with("--in-place")) {
      line = line.starts_with("--in-place=") ? "--in-place=.b" : "--in-place";
      form.inPlace = true;
    }
    if (line.starts_with("--apply")) line = "--apply=" + planPath;
    if (line.starts_with("--list")) {
      line = "--list=" + folder + "/F";
      listing = true;
    }
    if (line.starts_with("--compare")) {
      lines.insert(lines.end(), {"--compare", folder + "/F", folder + "/F_"});
      form.comparing = true;
      continue;
    }
    lines.push_back(line);
  }
  if (!listing && !form.comparing) form.arguments.push_back(folder + "/F");
  form.arguments.insert(form.arguments.end(), lines.begin(), lines.end());
  return form;
}

// Nothing but the input and the outputs may be left in the folder: a file
// being made that is left behind is a finding.
void checkFolder() {
  DIR* dir = opendir(folder.c_str());
  if (!dir) fail("cannot read the folder");
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "F.sc1" && name != "F_.sc1" && name != "O.sc1" && name != "D" &&
        name != "F.sc1.b" && name != "P") {
      closedir(dir);
      fail("a file was left in the folder");
    }
  }
  closedir(dir);
}

// The file offsets of the bytes that an edit of the object may change: its
// range and its ScaleCode. Found by a walk of the fuzz target's own, so that the
// program's walk is not checked against itself.
void addEditableBytes(const std::string& image, int type, long long number, std::set<size_t>& allowed) {
  static const int SCALE_CODE_OFFSET[10] = {0, 0, 10, 10, 10, 10, 0, 16, 16, 18};
  auto word = [&](size_t at) -> size_t {
    return at + 1 < image.size() ? static_cast<uint8_t>(image[at]) | static_cast<uint8_t>(image[at + 1]) << 8 : 0;
  };
  if (type < 2 || type > 9) return;
  size_t at = word(8 + 2 * static_cast<size_t>(type - 1));
  for (long long n = 1; n < number; ++n) {
    if (at + 2 >= image.size() || image[at] != '>') return;
    size_t length = word(at + 1);
    if (length < 3) return;
    at += length;
  }
  allowed.insert({at + 7, at + 8, at + static_cast<size_t>(SCALE_CODE_OFFSET[type])});
}

// The objects that the run's output says it changed: the dialogue's
// "Object type T, number N successfully ...", the command line's "T:N Type
// ScaleCode ...", or the changes of its JSON report.
std::set<size_t> reportedBytes(const std::string& image, const std::string& shown) {
  std::set<size_t> allowed;
  // A JSON report of an edit names its changes.
  nlohmann::json report = nlohmann::json::parse(shown, nullptr, false);
  if (!report.is_discarded() && report.is_object() && report.contains("changes") && report["changes"].is_array()) {
    for (const auto& change : report["changes"]) {
      if (change.contains("type") && change.contains("number") && change["type"].is_number_integer() &&
          change["number"].is_number_integer()) {
        addEditableBytes(image, change["type"].get<int>(), change["number"].get<long long>(), allowed);
      }
    }
    return allowed;
  }
  for (size_t start = 0; start < shown.size();) {
    size_t end = shown.find('\n', start);
    if (end == std::string::npos) end = shown.size();
    std::string line = shown.substr(start, end - start);
    start = end + 1;
    int type = 0;
    long long number = 0;
    if (std::sscanf(line.c_str(), "Object type %d, number %lld successfully", &type, &number) == 2 ||
        (line.find("  ScaleCode ") != std::string::npos &&
         std::sscanf(line.c_str(), "%d:%lld ", &type, &number) == 2)) {
      addEditableBytes(image, type, number, allowed);
    }
  }
  return allowed;
}

// The value of an option in the arguments, given as "--name=V" or "--name V".
std::string optionValue(const std::vector<std::string>& arguments, const std::string& name) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i].starts_with(name + "=")) return arguments[i].substr(name.size() + 1);
    if (arguments[i] == name && i + 1 < arguments.size()) return arguments[i + 1];
  }
  return "";
}

// The first object that a command-line edit's text says it changed, as
// "TYPE NUMBER", or nothing.
bool firstChange(const std::string& shown, int& type, long long& number) {
  for (size_t start = 0; start < shown.size();) {
    size_t end = shown.find('\n', start);
    if (end == std::string::npos) end = shown.size();
    std::string line = shown.substr(start, end - start);
    start = end + 1;
    if (line.find("  ScaleCode ") != std::string::npos && std::sscanf(line.c_str(), "%d:%lld ", &type, &number) == 2) {
      return true;
    }
  }
  return false;
}

// The dialogue makes, for the same object and the same answers, the bytes that a
// command-line --enlarge or --reduce made of it in output.
void checkDialogueAgrees(const std::string& image, const CommandLine& form, const std::string& shown,
                         const sceneryimage::Bytes& output) {
  std::string enlarge = optionValue(form.arguments, "--enlarge");
  std::string reduce = optionValue(form.arguments, "--reduce");
  int type = 0;
  long long number = 0;
  if ((enlarge.empty() == reduce.empty()) || !firstChange(shown, type, number) || number > 32767) return;
  std::string answers = folder + "/F\n" + std::to_string(type) + "\n" + std::to_string(number) + "\ny\n" +
                        (enlarge.empty() ? "R\n" + reduce + "\n"
                                         : "E\n" + enlarge + "\n" + optionValue(form.arguments, "--range") + "\n") +
                        "\n0\n\n";
  std::FILE* file = std::fopen(inputPath.c_str(), "wb");
  if (!file || std::fwrite(image.data(), 1, image.size(), file) != image.size() || std::fclose(file) != 0) {
    fail("cannot write the scenery file");
  }
  std::remove(outputPath.c_str());
  std::FILE* in = fmemopen(answers.data(), answers.size(), "r");
  if (!in) fail("fmemopen failed");
  console::Console con{in, sink, sink, false, false};
  editor::runEditor(con);
  std::fclose(in);
  sceneryimage::Bytes dialogue = sceneryimage::readFile(outputPath);
  std::set<size_t> object;
  addEditableBytes(image, type, number, object);
  for (size_t at : object) {
    if (at < output.size() && (at >= dialogue.size() || dialogue[at] != output[at])) {
      fail("the dialogue and the command line make other bytes of the same edit");
    }
  }
  std::remove(outputPath.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/XXXXXX";
  if (!mkdtemp(name)) fail("cannot make a folder under /tmp");
  folder = name;
  inputPath = folder + "/F.sc1";
  outputPath = folder + "/F_.sc1";
  namedOutputPath = folder + "/O.sc1";
  folderOutputPath = folder + "/D/F.sc1";
  backupPath = folder + "/F.sc1.b";
  planPath = folder + "/P";
  if (mkdir((folder + "/D").c_str(), 0700) != 0) fail("cannot make a folder for --output-dir");
  sink = std::fopen("/dev/null", "w");
  if (!sink) fail("cannot open /dev/null");
  std::atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  bool commandLine = size > 0 && bytes[0] == COMMAND_LINE;
  if (commandLine) {
    ++bytes;
    --size;
  }
  const void* split = std::memchr(bytes, 0, size);
  size_t scriptSize = split ? static_cast<size_t>(static_cast<const char*>(split) - bytes) : size;
  std::string image = split ? std::string(bytes + scriptSize + 1, size - scriptSize - 1) : std::string();

  std::FILE* file = std::fopen(inputPath.c_str(), "wb");
  if (!file || std::fwrite(image.data(), 1, image.size(), file) != image.size() || std::fclose(file) != 0) {
    fail("cannot write the scenery file");
  }
  std::remove(outputPath.c_str());
  std::remove(namedOutputPath.c_str());
  std::remove(folderOutputPath.c_str());
  std::remove(backupPath.c_str());

  // What the run shows, to hold the outputs against.
  char* shownBytes = nullptr;
  size_t shownSize = 0;
  std::FILE* shown = open_memstream(&shownBytes, &shownSize);
  if (!shown) fail("open_memstream failed");
  CommandLine form;
  if (commandLine) {
    std::FILE* in = std::fopen("/dev/null", "r");
    if (!in) fail("cannot open /dev/null");
    console::Console con{in, shown, sink, false, false};
    form = commandLineArguments(std::string(bytes, scriptSize));
    std::FILE* plan = std::fopen(planPath.c_str(), "wb");
    if (!plan || std::fwrite(form.plan.data(), 1, form.plan.size(), plan) != form.plan.size() ||
        std::fclose(plan) != 0) {
      fail("cannot write the plan");
    }
    if (form.comparing) {
      // The file compared with the input: the same bytes, one of them changed
      // where the script's length points, so that either may be the longer walk.
      std::string other = image;
      if (!other.empty()) other[scriptSize % other.size()] ^= 0x01;
      if (scriptSize % 3 == 0 && !other.empty()) other.pop_back();
      std::FILE* copy = std::fopen(outputPath.c_str(), "wb");
      if (!copy || std::fwrite(other.data(), 1, other.size(), copy) != other.size() || std::fclose(copy) != 0) {
        fail("cannot write the file to compare");
      }
    }
    commandline::runCommandLine(con, form.arguments);
    std::fclose(in);
  } else {
    // The name is always this file's, so that no answer can reach another path.
    std::string script = folder + "/F\n" + std::string(bytes, scriptSize);
    std::FILE* in = fmemopen(script.data(), script.size(), "r");
    if (!in) fail("fmemopen failed");
    console::Console con{in, shown, sink, false, false};
    editor::runEditor(con);
    std::fclose(in);
  }
  std::fclose(shown);
  std::string shownText(shownBytes, shownSize);
  std::set<size_t> allowed = reportedBytes(image, shownText);
  std::free(shownBytes);
  checkFolder();

  // Only an edit in place may change the input, and only as an output may
  // differ from it; the original it keeps is the input as it was.
  if (!form.inPlace && sceneryimage::readFile(inputPath) != sceneryimage::Bytes(image.begin(), image.end())) {
    fail("the input file was changed");
  }
  struct stat kept;
  if (stat(backupPath.c_str(), &kept) == 0 &&
      sceneryimage::readFile(backupPath) != sceneryimage::Bytes(image.begin(), image.end())) {
    fail("the kept original differs from the input");
  }
  // Every edit is made in place: a kept copy has the input's size, and differs
  // from it only in the range and ScaleCode bytes of objects the run said it
  // changed. The file compared was made here and is not an edit's.
  if (form.comparing) std::remove(outputPath.c_str());
  sceneryimage::Bytes written;
  for (const std::string& path : {outputPath, namedOutputPath, folderOutputPath, inputPath}) {
    struct stat copy;
    if (stat(path.c_str(), &copy) != 0) continue;
    if (static_cast<size_t>(copy.st_size) != image.size()) fail("an output's size differs from the input's");
    sceneryimage::Bytes output = sceneryimage::readFile(path);
    for (size_t i = 0; i < image.size(); ++i) {
      if (output[i] != static_cast<uint8_t>(image[i]) && !allowed.contains(i)) {
        fail("an output differs from the input in a byte no reported edit changes");
      }
    }
    if (path != inputPath || form.inPlace) written = output;
  }
  if (commandLine && !written.empty() && shownText.find(" written: ") != std::string::npos) {
    checkDialogueAgrees(image, form, shownText, written);
  }
  return 0;
}

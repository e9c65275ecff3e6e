// Folders holding scenery files, with the program run over them.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "scenery_image.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/transcript.h"

namespace testsupport {

// The file offset of record number (from 1) of a type's section.
inline size_t recordPosition(const sceneryimage::Bytes& image, int type, int number) {
  size_t at = sceneryimage::sectionOffset(image, type);
  for (int i = 1; i < number; ++i) at += static_cast<size_t>(image[at + 1] | image[at + 2] << 8);
  return at;
}

// The dialogue's answers that enlarge a building 16 times with a range of
// 10 nm in FIELD, then quit.
inline std::string enlargeScript(int building) {
  return "FIELD\n9\n" + std::to_string(building) + "\ny\nE\n16\n10\n\n0\n\n";
}

// The building enlarged 16 times with a range of 10 nm, as the dialogue's
// and the command line's edits in the tests make it.
inline sceneryimage::Bytes enlargedBuilding(sceneryimage::Bytes image, int building) {
  size_t at = recordPosition(image, 9, building);
  image[at + 7] = 72;
  image[at + 8] = 0;
  image[at + 18] = 6;
  return image;
}

// The arguments as one line, for a trace that names a table's row.
inline std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += (text.empty() ? "" : " ") + arg;
  return text;
}

// The offsets at which two files differ, and any length difference as one more.
inline std::vector<size_t> differingOffsets(const sceneryimage::Bytes& a, const sceneryimage::Bytes& b) {
  std::vector<size_t> offsets;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) offsets.push_back(i);
  }
  if (a.size() != b.size()) offsets.push_back(std::min(a.size(), b.size()));
  return offsets;
}

#ifdef SC1RESIZE_MEASURE_RUN
// The peak memory of a run of the program in KiB, its output thrown away, as
// counted for it alone; -1 when it failed.
inline long peakKib(const std::string& cwd, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {SC1RESIZE_MEASURE_RUN, SC1RESIZE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  RunOptions options;
  options.cwd = cwd;
  options.timeoutSeconds = 50;
  RunResult r = run(argv, "", options);
  long long wall = 0, cpu = 0;
  long kib = -1;
  if (r.exitStatus != 0 || std::sscanf(r.out.c_str(), "%lld %lld %ld", &wall, &cpu, &kib) != 3) return -1;
  return kib;
}
#endif

// A temporary folder holding FIELD.sc1, the example scenery file.
class SceneryFolder : public ::testing::Test {
 protected:
  void SetUp() override { dir.write("FIELD.sc1", sceneryimage::makeExampleScenery()); }

  // Runs the program in the folder; a copy left by an earlier run is removed first
  // unless keepOutput, so that table rows do not meet the overwrite question.
  RunResult runIn(const std::string& input, RunOptions options = {}, bool keepOutput = true) {
    if (!keepOutput) dir.remove("FIELD_.sc1");
    options.cwd = dir.path();
    return runProgram(input, options);
  }

  // Runs the program with args in the folder, input on its standard input.
  RunResult runWith(const std::vector<std::string>& args, RunOptions options = {}) {
    return runWithInput(args, "", std::move(options));
  }
  RunResult runWithInput(const std::vector<std::string>& args, const std::string& input, RunOptions options = {}) {
    std::vector<std::string> argv = {SC1RESIZE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    options.cwd = dir.path();
    return run(argv, input, options);
  }

  TempDir dir;
};

}  // namespace testsupport

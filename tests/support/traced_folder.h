// A folder of scenery files with the program run over it under strace, which
// slows down or fails chosen system calls, for the tests of what other
// programs, other runs and signals can do while an output is being made.
#pragma once

#include <chrono>
#include <thread>

#include "scenery/layout.h"
#include "support/fixtures.h"
#include "support/strace.h"

namespace testsupport {

class TracedSceneryFolder : public SceneryFolder {
 protected:
  void SetUp() override {
    SceneryFolder::SetUp();
    if (testingWindowsProgram()) GTEST_SKIP() << "these use strace, links and POSIX permissions";
    if (std::string why = straceUnusable(); !why.empty()) GTEST_SKIP() << why;
  }

  std::string realFile(const std::string& name) { return realPath(dir.path()) + "/" + name; }

  // The program under strace with the given options, then its own arguments;
  // strace says nothing of its own beyond what they ask for.
  std::vector<std::string> traced(const std::vector<std::string>& strace, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {findStrace(), "-f", "-qqq", "-E", "ASAN_OPTIONS=detect_leaks=0"};
    argv.insert(argv.end(), strace.begin(), strace.end());
    argv.push_back(SC1RESIZE_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  bool waitForName(const std::string& name) {
    for (int i = 0; i < 250 && !dir.exists(name); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return dir.exists(name);
  }

  // The example scenery with one object's ScaleCode reduced from 4 by a factor of 4.
  sceneryimage::Bytes reduced(int type, int number) {
    sceneryimage::Bytes image = sceneryimage::makeExampleScenery();
    size_t at = recordPosition(image, type, number);
    image[at + static_cast<size_t>(scenery::buildObjectTypeTable()[static_cast<size_t>(type)].scaleCodeOffset)] = 3;
    return image;
  }
};

}  // namespace testsupport

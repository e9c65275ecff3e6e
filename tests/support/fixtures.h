// Folders holding scenery files, with the program run over them.
#pragma once

#include <gtest/gtest.h>

#include "scenery_image.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/transcript.h"

namespace testsupport {

// A temporary folder holding FIELD.sc1, the example scenery file.
class SceneryFolder : public ::testing::Test {
 protected:
  void SetUp() override { dir.write("FIELD.sc1", sceneryimage::makeExampleScenery()); }

  RunResult runIn(const std::string& input, RunOptions options = {}) {
    options.cwd = dir.path();
    return runProgram(input, options);
  }

  TempDir dir;
};

}  // namespace testsupport

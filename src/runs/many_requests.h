// The edits of a run over many files as the run holds them: one request that
// every file shares and, for each file, only its names, so that a run costs
// little more a file than the names themselves. Filled before the run starts
// and only read while it goes, by any of its workers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "edits/edit_request.h"

namespace runs {

struct ManyEdits {
  // Everything the files share; its paths are not used.
  edits::EditRequest model;
  std::vector<std::string> inputs;   // with ".sc1"
  std::vector<std::string> outputs;  // one for each input; the input's own with inPlace
  // Where each original is kept, one for each input; none at all where no
  // original is kept.
  std::vector<std::string> backups;

  size_t size() const { return inputs.size(); }
  const std::string& backupOf(size_t index) const {
    static const std::string none;
    return backups.empty() ? none : backups[index];
  }
  // The whole request of the file at index, made while it is edited.
  edits::EditRequest request(size_t index) const {
    edits::EditRequest whole = model;
    whole.inputPath = inputs[index];
    whole.outputPath = outputs[index];
    whole.backupPath = backupOf(index);
    return whole;
  }
};

}  // namespace runs

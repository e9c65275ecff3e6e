#include "runs/ordered_telling.h"

namespace runs {

OrderedTelling::OrderedTelling(console::Console& con, WorkQueue& queue, const Told& told, const FlushPolicy& policy,
                               size_t total)
    : con_(con), queue_(queue), told_(told), policy_(policy), progress_(con, total) {}

void OrderedTelling::tellReady() {
  std::lock_guard<std::mutex> printing(telling_);
  for (;;) {
    Batch ready = queue_.takeReady();
    if (ready.empty()) break;
    policy_.flush(ready);
    progress_.clear();
    for (auto& [index, outcome] : ready) told_(index, outcome);
    // No file is begun for a reader that is not there.
    queue_.told(ready, con_.outError != 0);
  }
}

void OrderedTelling::showProgress(size_t done, size_t changed) {
  std::unique_lock<std::mutex> printing(telling_, std::try_to_lock);
  if (printing.owns_lock()) progress_.update(done, changed);
}

void OrderedTelling::clearProgress() {
  std::lock_guard<std::mutex> printing(telling_);
  progress_.clear();
}

bool OrderedTelling::tellFinishedAndHold() {
  std::unique_lock<std::mutex> printing(telling_, std::try_to_lock);
  if (!printing.owns_lock()) return false;
  Batch finished = queue_.takeFinished();
  // Called written only once on the disk, as any other batch.
  if (!finished.empty()) policy_.flush(finished);
  for (auto& [index, outcome] : finished) told_(index, outcome);
  queue_.told(finished, false);
  progress_.clear();
  heldForGood_ = std::move(printing);
  return true;
}

}  // namespace runs

// The telling of a run's outcomes in the order of its files: whichever thread
// fills the gap tells what has come due, one thread at a time, with the
// progress line drawn between. Shared by the workers and the scheduler's
// thread, and safe for them: the telling's lock guards the output, the
// progress line and the order of what is told; the queue guards itself and
// is never held while anything is told.
#pragma once

#include <functional>
#include <mutex>

#include "console/console.h"
#include "runs/file_outcome.h"
#include "runs/flush_policy.h"
#include "runs/progress.h"
#include "runs/work_queue.h"

namespace runs {

// Tells one file's outcome; called with the telling's lock held.
using Told = std::function<void(size_t index, FileOutcome& outcome)>;

class OrderedTelling {
 public:
  // Each must outlive the telling.
  OrderedTelling(console::Console& con, WorkQueue& queue, const Told& told, const FlushPolicy& policy, size_t total);
  OrderedTelling(const OrderedTelling&) = delete;
  OrderedTelling& operator=(const OrderedTelling&) = delete;

  // Tells every outcome whose turn has come, waiting for a thread telling
  // now to finish; a failed write to standard output stops the run.
  void tellReady();
  // Redraws the progress line, unless a thread is telling.
  void showProgress(size_t done, size_t changed);
  // Clears the progress line once no thread is left to tell.
  void clearProgress();
  // For a run that ends before its workers do: tells what is finished and
  // not told yet, flushed first as any batch, and keeps the telling for good,
  // so that nothing is told after it. False, telling nothing, when a worker
  // is stuck telling: what is told already stays told.
  bool tellFinishedAndHold();

 private:
  console::Console& con_;
  WorkQueue& queue_;
  const Told& told_;
  const FlushPolicy& policy_;
  std::mutex telling_;  // the output, the progress line, and the order of what is told
  Progress progress_;
  std::unique_lock<std::mutex> heldForGood_;
};

}  // namespace runs

// The scheduler of a run over many files: works on them jobs at a time and
// has each outcome told in the order of the files, as soon as those before it
// are told (or in the batches of its flush policy). A break starts no new
// file; the files in progress are finished, or removed when they take too
// long.
//
// The scheduler owns everything its workers share (the queue, the telling, the
// break watch) and the workers themselves, which it joins before run returns.
// A run that must end before its workers do ends the program from within run,
// in conclude, so that neither the scheduler nor what its caller lent it is
// ever gone while a worker still uses it. Of the console lent, the workers
// only read the prefix and the input; only the thread telling writes to it.
// What one worker keeps for its files in turn (its streams, its large
// buffers) is its own, made and dropped on its thread.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "platform/signals.h"
#include "runs/file_outcome.h"
#include "runs/flush_policy.h"
#include "runs/ordered_telling.h"
#include "runs/run_end.h"
#include "runs/work_queue.h"

namespace runs {

// Tells how the run ended and gives its status; it must not return after a
// break (endAfterBreak).
using Conclude = std::function<int(RunEnd& end)>;

class Scheduler {
 public:
  // con and paths must outlive the scheduler; work and told are called on
  // any of its threads, never two of told at once.
  Scheduler(console::Console& con, const std::vector<std::string>& paths, int jobs, const FileWork& work,
            const Told& told, FlushPolicy policy);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Runs the files once, then conclude, whichever way the run ends.
  int run(const Conclude& conclude);

 private:
  // alone: on the scheduler's own thread, the only one, which then also
  // tells and takes breaks between files.
  void work(bool alone);
  // Starts the workers, telling those that could not start; how many did.
  size_t startWorkers();
  // Until every worker is done, or a break has waited too long: false then.
  bool watchWorkers();
  [[noreturn]] void endForced(const Conclude& conclude);

  console::Console& con_;
  const std::vector<std::string>& paths_;
  const FileWork work_;
  const Told told_;
  const int running_;
  const FlushPolicy policy_;
  platform::BreakWatch watch_;  // before any worker starts, so that none takes a break
  WorkQueue queue_;
  OrderedTelling telling_;
  RunEnd end_;  // the scheduler's own thread's
  std::vector<std::thread> threads_;
};

}  // namespace runs

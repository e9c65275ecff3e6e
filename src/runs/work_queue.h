// The files of a run and where each one is: not begun, begun, finished and
// waiting for its turn, told. Shared by the workers, the thread telling at the
// moment and the scheduler's own thread, and safe for them all: every member
// takes the queue's lock, and none holds it while a file is worked on or told.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "runs/file_outcome.h"

namespace runs {

// Outcomes with the index of their file, in the order of the files.
using Batch = std::vector<std::pair<size_t, FileOutcome>>;

class WorkQueue {
 public:
  // ahead: how many files may be begun past the last one told.
  WorkQueue(size_t count, size_t ahead);
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // A worker counts from before it starts until it has ended: the files past
  // one never begun wait for nothing only once none is left.
  void workerStarts();
  void workerEnds();

  // Waits until a file may be begun, so that no worker runs far ahead of the
  // telling: its index, or nothing once the run stops or every file is begun.
  std::optional<size_t> begin();
  // Keeps a file's outcome until its turn comes.
  void finish(size_t index, FileOutcome outcome);
  // Begins no new file.
  void stop();

  // Takes the outcomes whose turn has come, in order; past a file never
  // begun, once the run has stopped, the ones after it are due too.
  Batch takeReady();
  // Marks a batch told; stopNow (a reader that is not there) begins no file more.
  void told(const Batch& batch, bool stopNow);
  // Every outcome finished and not taken yet, for a run that ends before its turn comes.
  Batch takeFinished();
  // The files not told, in order.
  std::vector<size_t> notTold() const;

  struct Counts {
    size_t done = 0;        // files finished
    size_t changed = 0;     // objects changed in them
    bool allDone = false;   // no worker is left
    bool pressing = false;  // the run stopped, or the files waiting are as many or hold as much as they may
  };
  Counts counts() const;

 private:
  // Past this much held in memory by the outcomes waiting, no file is begun.
  static constexpr size_t HELD_BYTES = 4 * 1024 * 1024;

  mutable std::mutex lock_;  // everything below
  std::condition_variable toldMore_;
  const size_t count_;
  const size_t ahead_;
  std::map<size_t, FileOutcome> outcomes_;  // finished and not taken, by index: a few at a time
  std::vector<char> begun_;
  std::vector<char> told_;
  size_t next_ = 0;
  size_t toldUpTo_ = 0;
  bool stop_ = false;
  size_t finished_ = 0;
  size_t changed_ = 0;
  size_t heldBytes_ = 0;  // of the outcomes not yet taken
  int workers_ = 0;
};

}  // namespace runs

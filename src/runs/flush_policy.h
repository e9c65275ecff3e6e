// When a run over many files tells what it finished: each file as soon as its
// turn comes, or, where the outputs are flushed before they are told written,
// in batches that the flush sees first. Also the flush of a batch's written
// outputs. A policy is set before the run starts and only read after.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "edits/batch_edit.h"
#include "runs/file_outcome.h"
#include "runs/many_requests.h"
#include "runs/work_queue.h"

namespace runs {

using Flush = std::function<void(Batch&)>;

class FlushPolicy {
 public:
  using Clock = std::chrono::steady_clock;

  // Each file told as soon as those before it are told, nothing flushed.
  FlushPolicy() = default;
  // In batches, at most every GATHER_FOR or once they are as many as the files
  // that may be held open; flush sees each batch first.
  explicit FlushPolicy(Flush flush) : flush_(std::move(flush)) {}

  bool inBatches() const { return static_cast<bool>(flush_); }
  // How many files running workers may begin past the last one told.
  size_t ahead(int running) const;
  // Whether a batch is due, the last told at toldAt; pressing: the queue
  // cannot take much more.
  bool batchDue(bool pressing, Clock::time_point toldAt) const;
  void flush(Batch& batch) const {
    if (flush_) flush_(batch);
  }

 private:
  // Short, as a batch costs only its own flushes: what waits to be told goes
  // out while the run goes on.
  static constexpr auto GATHER_FOR = std::chrono::milliseconds(100);
  Flush flush_;
};

// Whether request's output is flushed by the run, before it is told written,
// rather than by the edit itself.
bool flushedByTheRun(const edits::EditRequest& request);

// Whether the file was written, and so is told only once it is on the disk.
bool wrote(const FileOutcome& outcome, const edits::EditRequest& request);

// Flushes the outputs that a batch of run's outcomes wrote; an output the
// disk did not take fails its file, with the message telling so. Uses up to
// jobs threads, all ended before it returns. run must outlive the run.
Flush flushWrittenOutputs(const ManyEdits& run, int jobs);

}  // namespace runs

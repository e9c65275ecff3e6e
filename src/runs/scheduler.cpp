#include "runs/scheduler.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "common/status.h"
#include "platform/memory.h"
#include "scenery/file_io.h"

namespace runs {
namespace {

using Clock = std::chrono::steady_clock;

// How long a break waits for the files in progress before removing them, and
// how often the scheduler looks in on its workers.
constexpr auto FINISH_AFTER_BREAK = std::chrono::seconds(2);
constexpr int WAIT_MILLISECONDS = 5;
// A file's work frees a little over 128 KiB; a few times that.
constexpr size_t KEPT_FREE_BYTES = 1024 * 1024;

}  // namespace

Scheduler::Scheduler(console::Console& con, const std::vector<std::string>& paths, int jobs, const FileWork& work,
                     const Told& told, FlushPolicy policy)
    : con_(con),
      paths_(paths),
      work_(work),
      told_(told),
      running_(std::max(1, std::min(jobs, static_cast<int>(paths.size())))),
      policy_(std::move(policy)),
      queue_(paths.size(), policy_.ahead(running_)),
      telling_(con, queue_, told_, policy_, paths.size()) {}

Scheduler::~Scheduler() {
  // Only on the way out of an exception: a worker ends before what it uses.
  queue_.stop();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void Scheduler::work(bool alone) {
  WorkerStreams streams;
  // The large buffers of each file's work, made for the first and kept for
  // the next, gone with the worker.
  scenery::HeldBlocks blocks;
  for (;;) {
    if (alone) {
      int sig = watch_.waitForBreak(0);
      if (sig != 0 && end_.brokenBy == 0) end_.brokenBy = sig;
      if (sig != 0) queue_.stop();
    }
    std::optional<size_t> index = queue_.begin();
    if (!index) break;
    FileOutcome outcome;
    try {
      outcome = runGathered(con_, paths_[*index], *index, work_, streams);
    } catch (...) {
      // Out of memory, or whatever else: this file failed, the run goes on.
      outcome = FileOutcome{};
      outcome.status = common::STATUS_SYSTEM_ERROR;
      outcome.note = std::string(con_.errorPrefix) + paths_[*index] + ": not done: out of memory or another failure\n";
    }
    queue_.finish(*index, std::move(outcome));
    if (!policy_.inBatches() || alone) telling_.tellReady();
  }
  queue_.workerEnds();
}

size_t Scheduler::startWorkers() {
  threads_.reserve(static_cast<size_t>(running_));
  int notStarted = 0;
  for (int i = 0; i < running_; ++i) {
    queue_.workerStarts();
    try {
      threads_.emplace_back(&Scheduler::work, this, false);
    } catch (const std::system_error& error) {
      queue_.workerEnds();
      notStarted = running_ - i;
      errno = error.code().value();
      break;
    }
  }
  if (notStarted > 0) {
    console::Console errors = console::errorConsole(con_);
    std::string text = std::to_string(notStarted) + " of " + std::to_string(running_) +
                       (threads_.empty() ? " jobs could not be started; the files are done one at a time"
                                         : " jobs could not be started; the run goes on with the others");
    console::reportSystemError(errors, text.c_str(), errno);
  }
  return threads_.size();
}

bool Scheduler::watchWorkers() {
  Clock::time_point breakAt{};
  Clock::time_point toldAt = Clock::now();
  for (;;) {
    int sig = watch_.waitForBreak(WAIT_MILLISECONDS);
    if (sig != 0 && end_.brokenBy == 0) {
      end_.brokenBy = sig;
      breakAt = Clock::now();
      queue_.stop();
    }
    WorkQueue::Counts counts = queue_.counts();
    if (!counts.allDone && policy_.batchDue(counts.pressing, toldAt)) {
      telling_.tellReady();
      toldAt = Clock::now();
    }
    if (counts.allDone) {
      telling_.tellReady();
      return true;
    }
    if (end_.brokenBy != 0 && Clock::now() - breakAt > FINISH_AFTER_BREAK) return false;
    telling_.showProgress(counts.done, counts.changed);
  }
}

void Scheduler::endForced(const Conclude& conclude) {
  // The workers still at it stay stopped for good; the program ends below,
  // and the scheduler, which they use, stays until then.
  watch_.removeFilesInProgress();
  end_.removedAny = true;
  for (std::thread& thread : threads_) thread.detach();
  // A worker stuck in the telling keeps the rest, and the counts, which are
  // then not told.
  end_.countsTold = telling_.tellFinishedAndHold();
  end_.notDone = queue_.notTold();
  conclude(end_);
  platform::BreakWatch::endAs(end_.brokenBy);
}

int Scheduler::run(const Conclude& conclude) {
  // What a file's work frees at the top of its worker's heap, the next file
  // takes again; the large buffers are the workers' own.
  platform::keepFreedMemory(KEPT_FREE_BYTES);
  if (startWorkers() == 0) {
    queue_.workerStarts();
    work(true);
    telling_.tellReady();
  } else if (!watchWorkers()) {
    endForced(conclude);
  }
  for (std::thread& thread : threads_) thread.join();
  telling_.clearProgress();
  end_.notDone = queue_.notTold();
  return conclude(end_);
}

}  // namespace runs

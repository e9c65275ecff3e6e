#include "runs/flush_policy.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include "common/status.h"
#include "platform/files.h"

namespace runs {
namespace {

// Each outcome waiting holds some 600 bytes besides its files: a batch of
// this many costs well under a MiB, and the run's flushes need no more of
// them to go side by side.
constexpr size_t GATHER_FILES = 1024;
// Each outcome waiting holds three files open (what it told, its messages,
// its output to flush); each job a few more, and the program itself some.
constexpr int FILES_PER_OUTCOME = 3;
constexpr int FILES_PER_JOB = 8;
constexpr int FILES_OF_THE_PROGRAM = 32;

// Flushes each of fds, several at once: a flush costs mostly a wait for the
// disk (the file's own record written, then the disk's cache emptied), which
// flushes side by side share. Each one's result, in the same order. Its
// threads end before it returns; where none can start, the flushes are made
// one after another. The threads wait rather than work, so there are more of
// them than jobs.
constexpr size_t FLUSHES_PER_HELPER = 32;
constexpr int HELPERS_PER_JOB = 2;

std::vector<int> flushEach(const std::vector<int>& fds, int jobs) {
  std::vector<int> errors(fds.size(), 0);
  std::atomic<size_t> next{0};
  auto flushSome = [&] {
    for (size_t i; (i = next++) < fds.size();) errors[i] = platform::flushToDisk(fds[i]);
  };
  size_t helpers =
      std::min(static_cast<size_t>(HELPERS_PER_JOB * std::max(jobs, 1) - 1), fds.size() / FLUSHES_PER_HELPER);
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(flushSome);
    } catch (const std::system_error&) {
      break;
    }
  }
  flushSome();
  for (std::thread& thread : threads) thread.join();
  return errors;
}

}  // namespace

size_t FlushPolicy::ahead(int running) const {
  size_t ahead = 2 * static_cast<size_t>(running);
  if (!inBatches()) return ahead;
  int room = platform::openFileLimit() - FILES_OF_THE_PROGRAM - FILES_PER_JOB * running;
  return std::clamp(static_cast<size_t>(std::max(room, 0) / FILES_PER_OUTCOME), ahead, GATHER_FILES);
}

bool FlushPolicy::batchDue(bool pressing, Clock::time_point toldAt) const {
  return inBatches() && (pressing || Clock::now() - toldAt >= GATHER_FOR);
}

bool flushedByTheRun(const edits::EditRequest& request) {
  return platform::FLUSHES_FILE_SYSTEM && !request.inPlace && !request.dryRun;
}

bool wrote(const FileOutcome& outcome, const edits::EditRequest& request) {
  return outcome.status == common::STATUS_DONE && !outcome.tally.unchanged && !request.dryRun;
}

// An output is told written only once a flush of that very file has
// returned, through a descriptor open on it from before its bytes were
// written: a failed write of it is told there even when another flush, of
// this program's or another's, has taken the news. Each output's bytes are on
// their way to the disk from when they were written, so its own flush finds
// little left to write; a flush of the whole file system before them would
// also write what waits to be told beside them (a report of many lines), and
// others' files, for nothing.
Flush flushWrittenOutputs(const ManyEdits& run, int jobs) {
  return [&run, jobs](Batch& batch) {
    std::vector<int> fds;
    for (auto& [index, outcome] : batch) {
      if (outcome.toFlush && wrote(outcome, run.model)) fds.push_back(outcome.toFlush->get());
    }
    std::vector<int> errors = flushEach(fds, jobs);
    size_t flushed = 0;
    for (auto& [index, outcome] : batch) {
      if (!outcome.toFlush) continue;
      int error = wrote(outcome, run.model) ? errors[flushed++] : 0;
      outcome.toFlush.reset();
      if (error == 0) continue;
      outcome.status = common::STATUS_SYSTEM_ERROR;
      outcome.notOnDisk = true;
      outcome.note += outcome.prefix + edits::notOnDiskMessage(run.outputs[index], error) + "\n";
    }
  };
}

}  // namespace runs

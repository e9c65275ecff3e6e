#include "runs/work_queue.h"

namespace runs {

WorkQueue::WorkQueue(size_t count, size_t ahead) : count_(count), ahead_(ahead), begun_(count, 0), told_(count, 0) {}

void WorkQueue::workerStarts() {
  std::lock_guard<std::mutex> held(lock_);
  ++workers_;
}

void WorkQueue::workerEnds() {
  std::lock_guard<std::mutex> held(lock_);
  --workers_;
}

std::optional<size_t> WorkQueue::begin() {
  std::unique_lock<std::mutex> held(lock_);
  toldMore_.wait(held,
                 [&] { return stop_ || next_ >= count_ || (next_ < toldUpTo_ + ahead_ && heldBytes_ < HELD_BYTES); });
  if (stop_ || next_ >= count_) return std::nullopt;
  size_t index = next_++;
  begun_[index] = 1;
  return index;
}

void WorkQueue::finish(size_t index, FileOutcome outcome) {
  std::lock_guard<std::mutex> held(lock_);
  changed_ += outcome.tally.changed;
  heldBytes_ += memoryOf(outcome);
  outcomes_.insert_or_assign(index, std::move(outcome));
  ++finished_;
}

void WorkQueue::stop() {
  std::lock_guard<std::mutex> held(lock_);
  stop_ = true;
  toldMore_.notify_all();
}

Batch WorkQueue::takeReady() {
  Batch ready;
  std::lock_guard<std::mutex> held(lock_);
  // Made once at its size: a batch of many outcomes would take twice as much
  // while it grew.
  size_t due = 0;
  for (auto at = outcomes_.begin(); at != outcomes_.end() && at->first == toldUpTo_ + due; ++at) ++due;
  ready.reserve(due);
  for (; toldUpTo_ < count_; ++toldUpTo_) {
    auto first = outcomes_.begin();
    bool finished = first != outcomes_.end() && first->first == toldUpTo_;
    if (!finished && !(stop_ && workers_ == 0 && !begun_[toldUpTo_])) break;
    if (finished) {
      heldBytes_ -= memoryOf(first->second);
      ready.emplace_back(toldUpTo_, std::move(first->second));
      outcomes_.erase(first);
    }
  }
  return ready;
}

void WorkQueue::told(const Batch& batch, bool stopNow) {
  std::lock_guard<std::mutex> held(lock_);
  for (const auto& [index, outcome] : batch) told_[index] = 1;
  if (stopNow) stop_ = true;
  toldMore_.notify_all();
}

Batch WorkQueue::takeFinished() {
  Batch finished;
  std::lock_guard<std::mutex> held(lock_);
  for (auto& [index, outcome] : outcomes_) {
    if (!told_[index]) finished.emplace_back(index, std::move(outcome));
  }
  outcomes_.clear();
  return finished;
}

std::vector<size_t> WorkQueue::notTold() const {
  std::vector<size_t> left;
  std::lock_guard<std::mutex> held(lock_);
  for (size_t i = 0; i < count_; ++i) {
    if (!told_[i]) left.push_back(i);
  }
  return left;
}

WorkQueue::Counts WorkQueue::counts() const {
  std::lock_guard<std::mutex> held(lock_);
  return {finished_, changed_, workers_ == 0, stop_ || heldBytes_ >= HELD_BYTES || next_ >= toldUpTo_ + ahead_};
}

}  // namespace runs

// The progress line of a run over many files: files done of all, redrawn in
// place on a terminal's error stream once a run has gone on for a while, and
// cleared before anything else is printed. Not safe to share: the ordered
// telling owns it and draws it only under its own lock.
#pragma once

#include <chrono>
#include <cstddef>

#include "console/console.h"

namespace runs {

class Progress {
 public:
  Progress(console::Console& con, size_t total);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Redraws the line, when it is due.
  void update(size_t done, size_t changed);
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  console::Console& con_;
  size_t total_;
  bool shown_;
  Clock::time_point start_;
  Clock::time_point drawn_{};
  size_t width_ = 0;
  bool drawnOnce_ = false;
};

}  // namespace runs

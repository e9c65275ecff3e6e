#include "runs/progress.h"

#include <cstdio>
#include <string>

#include "platform/terminal.h"

namespace runs {
namespace {

// How long a run goes before it shows how far it is, and how often it redraws.
constexpr auto PROGRESS_AFTER = std::chrono::seconds(1);
constexpr auto PROGRESS_EVERY = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(console::Console& con, size_t total)
    : con_(con), total_(total), shown_(platform::isTerminal(fileno(con.err))), start_(Clock::now()) {}

void Progress::update(size_t done, size_t changed) {
  if (!shown_) return;
  Clock::time_point now = Clock::now();
  if (now - start_ < PROGRESS_AFTER || now - drawn_ < PROGRESS_EVERY) return;
  char line[128];
  std::snprintf(line, sizeof line, "%zu of %zu files, %zu objects changed", done, total_, changed);
  std::string text = line;
  size_t width = text.size();
  if (width < width_) text.append(width_ - width, ' ');
  std::fprintf(con_.err, "\r%s", text.c_str());
  std::fflush(con_.err);
  width_ = width;
  drawn_ = now;
  drawnOnce_ = true;
}

void Progress::clear() {
  if (!drawnOnce_ || width_ == 0) return;
  std::fprintf(con_.err, "\r%s\r", std::string(width_, ' ').c_str());
  std::fflush(con_.err);
  width_ = 0;
}

}  // namespace runs

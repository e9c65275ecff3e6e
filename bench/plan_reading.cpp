// Times the plan reader alone over a plan file: the best of several reads, in
// nanoseconds a byte, and what it read. For plans made from a listing, as
//   plan_reading PLAN [RUNS]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "plans/plan.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: plan_reading PLAN [RUNS]\n");
    return 2;
  }
  int runs = argc > 2 ? std::atoi(argv[2]) : 11;
  double best = 1e30;
  size_t entries = 0;
  long size = 0;
  for (int run = 0; run < runs; ++run) {
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
      std::perror(argv[1]);
      return 1;
    }
    struct stat about {};
    if (fstat(fileno(in), &about) != 0) {
      std::perror(argv[1]);
      return 1;
    }
    size = static_cast<long>(about.st_size);
    auto start = std::chrono::steady_clock::now();
    plans::PlanReading reading = plans::readPlan(fileno(in));
    auto took = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    std::fclose(in);
    if (!reading.problem.empty()) {
      std::fprintf(stderr, "%s\n", reading.problem.c_str());
      return 1;
    }
    entries = reading.entries.size();
    best = std::min(best, took);
  }
  std::printf("%zu entries, %ld bytes: %.2f ms, %.2f ns a byte\n", entries, size, best / 1e6,
              best / static_cast<double>(size));
  return 0;
}

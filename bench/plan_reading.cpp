// Times the plan reader alone over plan files, and beside it, in the same run
// and over the same bytes, `wc -l`: the best of several reads of each, taken
// in turns, in nanoseconds a byte, their ratio, and the process's peak memory
// so far (that of reading the largest plan yet).
// For plans made from a listing, as
//   plan_reading [--runs N] PLAN...
// The goals are a TSV plan in at most 6 times the time of `wc -l` and JSON
// Lines in at most 15 times; other JSON, the listing's document, has none.
// `wc -l` is timed as a command, its start included, as a user would time it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plans/plan.h"

namespace {

using Clock = std::chrono::steady_clock;

double nanosecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// The wall time of `wc -l PLAN`, its output thrown away; negative when it failed.
double timeLineCount(const char* path) {
  auto start = Clock::now();
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) _exit(126);
    execlp("wc", "wc", "-l", path, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  double took = nanosecondsSince(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

enum class Kind { tsv, jsonLines, json };

// The plan's kind, by its first line that is not blank: JSON Lines where that
// line is one object, other JSON (the listing's document) where it begins
// with "{" or "[", TSV otherwise.
Kind kindOf(const char* path) {
  std::FILE* in = std::fopen(path, "rb");
  if (!in) return Kind::tsv;
  std::string line;
  for (int c = 0; (c = std::fgetc(in)) != EOF;) {
    if (c == '\n') {
      if (line.find_first_not_of(" \t\r") != std::string::npos) break;
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  std::fclose(in);
  if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
  size_t first = line.find_first_not_of(" \t\r");
  size_t last = line.find_last_not_of(" \t\r");
  if (first == std::string::npos || (line[first] != '{' && line[first] != '[')) return Kind::tsv;
  return line[first] == '{' && line[last] == '}' ? Kind::jsonLines : Kind::json;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 11;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: plan_reading [--runs N] PLAN...\n");
    return 2;
  }
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  double load[1] = {0};
  if (getloadavg(load, 1) != 1) load[0] = -1;
  std::printf("%ld cores, load %.2f; best of %d runs of each, in turns\n", cores, load[0], runs);
  std::printf("%-40s %9s %11s %10s %8s %10s %8s %7s %5s %10s\n", "plan", "entries", "bytes", "reader ms", "ns/B",
              "wc -l ms", "ns/B", "ratio", "goal", "peak KiB");
  bool allMet = true;
  for (const char* path : paths) {
    struct stat about {};
    if (stat(path, &about) != 0) {
      std::perror(path);
      return 1;
    }
    double size = static_cast<double>(about.st_size);
    double best = 1e30, bestCount = 1e30;
    size_t entries = 0;
    for (int run = 0; run < runs; ++run) {
      std::FILE* in = std::fopen(path, "rb");
      if (!in) {
        std::perror(path);
        return 1;
      }
      auto start = Clock::now();
      plans::PlanReading reading = plans::readPlan(fileno(in));
      double took = nanosecondsSince(start);
      std::fclose(in);
      if (!reading.problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", path, reading.problem.c_str());
        return 1;
      }
      entries = reading.entries.size();
      best = std::min(best, took);
      double counted = timeLineCount(path);
      if (counted < 0) {
        std::fprintf(stderr, "wc -l %s failed\n", path);
        return 1;
      }
      bestCount = std::min(bestCount, counted);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    double ratio = best / bestCount;
    Kind kind = kindOf(path);
    double goal = kind == Kind::tsv ? 6 : kind == Kind::jsonLines ? 15 : 0;
    bool met = goal == 0 || ratio <= goal;
    allMet = allMet && met;
    std::printf("%-40s %9zu %11.0f %10.2f %8.2f %10.2f %8.2f %7.2f %5s %10ld\n", path, entries, size, best / 1e6,
                best / size, bestCount / 1e6, bestCount / size, ratio,
                goal == 0 ? "-"
                : met     ? "met"
                          : "NO",
                usage.ru_maxrss);
  }
  std::printf("goals %s\n", allMet ? "met" : "NOT met");
  return 0;
}

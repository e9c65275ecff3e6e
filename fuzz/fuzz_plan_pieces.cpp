// Reads one fuzz input as a plan twice, whole and in pieces of random sizes,
// and holds the two answers equal: with the program's buffer, where a line
// held whole is parsed where it lies and one in pieces by the stream, and
// with a buffer of 64 bytes, whose refills every input reaches.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "plans/plan.h"

namespace {

// Everything the reader hands back, as one text to compare.
std::string answer(const plans::PlanReading& reading) {
  std::string text = reading.problem + "\n" + std::to_string(reading.readError) + "\n";
  for (const plans::PlanEntry& e : reading.entries) {
    text += e.where() + " " + std::to_string(e.type) + ":" + std::to_string(e.number) + " " + std::to_string(e.offset) +
            " " + (e.scaleCode ? std::to_string(*e.scaleCode) : "-") + " " +
            (e.range ? std::to_string(*e.range) : "-") + " " + e.scaleCodeProblem() + "|" + e.rangeProblem() + "\n";
  }
  return text;
}

// The input, each read given as much as it asks for, or at most a piece of
// a size that pieces draws.
std::string readFrom(const uint8_t* data, size_t size, size_t bufferSize, std::minstd_rand* pieces) {
  size_t at = 0;
  plans::PlanBytes read = [&](char* into, size_t wanted, int&) -> int64_t {
    size_t given = std::min(wanted, size - at);
    if (pieces != nullptr) {
      // Mostly a few bytes, now and then more than a buffer holds.
      size_t most = (*pieces)() % 4 == 0 ? 2 * bufferSize : 8;
      given = std::min(given, 1 + static_cast<size_t>((*pieces)()) % most);
    }
    std::memcpy(into, data + at, given);
    at += given;
    return static_cast<int64_t>(given);
  };
  plans::PlanReading reading = plans::readPlan(read, nullptr, bufferSize);
  if (!reading.problem.empty() && !reading.entries.empty()) std::abort();
  for (size_t i = 1; i < reading.entries.size(); ++i) {
    const plans::PlanEntry& a = reading.entries[i - 1];
    const plans::PlanEntry& b = reading.entries[i];
    if (a.type > b.type || (a.type == b.type && a.number >= b.number)) std::abort();
  }
  return answer(reading);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The pieces are drawn from the input itself, so that a finding reproduces.
  uint32_t seed = 2166136261u;
  for (size_t i = 0; i < size; ++i) seed = (seed ^ data[i]) * 16777619u;
  for (size_t bufferSize : {plans::PLAN_BUFFER, size_t{64}}) {
    std::string whole = readFrom(data, size, bufferSize, nullptr);
    std::minstd_rand pieces(seed);
    std::string inPieces = readFrom(data, size, bufferSize, &pieces);
    if (inPieces != whole) {
      std::fprintf(stderr, "with a buffer of %zu bytes, whole:\n%s\nin pieces:\n%s\n", bufferSize, whole.c_str(),
                   inPieces.c_str());
      std::abort();
    }
  }
  return 0;
}

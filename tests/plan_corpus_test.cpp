// The plan reader over the plans kept in tests/plans: each one's answer (its
// problem, or every entry read) must stay what tests/plans/answers records.
// Setting SC1RESIZE_RECORD_PLAN_ANSWERS writes the answers of the reader as it
// is instead, for a plan added to the folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "plans/plan.h"

namespace {

namespace fs = std::filesystem;

const fs::path PLANS = SC1RESIZE_PLAN_FOLDER;

// Bytes as they are, but for what a terminal or a diff would not show.
std::string shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string answer(const plans::PlanReading& reading) {
  std::ostringstream out;
  out << "problem: " << shown(reading.problem) << "\nread error: " << reading.readError << "\n";
  for (const plans::PlanEntry& e : reading.entries) {
    out << shown(e.where()) << ": " << int{e.type} << ":" << e.number << " at " << e.offset;
    out << " scale_code " << (e.scaleCode ? std::to_string(*e.scaleCode) : "-");
    out << " range " << (e.range ? std::to_string(*e.range) : "-");
    if (!e.scaleCodeProblem().empty()) out << " (" << shown(e.scaleCodeProblem()) << ")";
    if (!e.rangeProblem().empty()) out << " (" << shown(e.rangeProblem()) << ")";
    out << "\n";
  }
  return out.str();
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PlanCorpus, EveryPlanKeptGetsItsRecordedAnswer) {
  bool record = std::getenv("SC1RESIZE_RECORD_PLAN_ANSWERS") != nullptr;
  size_t plans = 0;
  for (const fs::directory_entry& file : fs::directory_iterator(PLANS)) {
    if (!file.is_regular_file()) continue;
    ++plans;
    SCOPED_TRACE(file.path().filename().string());
    std::FILE* in = std::fopen(file.path().c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::string got = answer(plans::readPlan(fileno(in)));
    std::fclose(in);
    fs::path expected = PLANS / "answers" / (file.path().filename().string() + ".txt");
    if (record) {
      std::ofstream(expected, std::ios::binary) << got;
      continue;
    }
    ASSERT_TRUE(fs::exists(expected)) << "no recorded answer";
    EXPECT_EQ(got, readText(expected));
  }
  // A folder moved or emptied would pass silently.
  EXPECT_GT(plans, 100u);
}

// Each plan kept, given in pieces of every size from one byte up, gets the
// answer it gets read whole; and so with a buffer of 64 bytes, whose refills
// every plan reaches (its answer then the same whole as in pieces).
TEST(PlanCorpus, EveryPlanKeptGetsOneAnswerHoweverItsBytesArrive) {
  for (const fs::directory_entry& file : fs::directory_iterator(PLANS)) {
    if (!file.is_regular_file()) continue;
    SCOPED_TRACE(file.path().filename().string());
    std::string plan = readText(file.path());
    auto readIn = [&](size_t piece, size_t bufferSize) {
      size_t at = 0;
      plans::PlanBytes read = [&](char* into, size_t wanted, int&) -> int64_t {
        size_t given = std::min({wanted, piece, plan.size() - at});
        plan.copy(into, given, at);
        at += given;
        return static_cast<int64_t>(given);
      };
      return answer(plans::readPlan(read, nullptr, bufferSize));
    };
    for (size_t bufferSize : {plans::PLAN_BUFFER, size_t{64}}) {
      std::string whole = readIn(SIZE_MAX, bufferSize);
      for (size_t piece : {1, 2, 3, 7, 64, 65, 4096}) {
        SCOPED_TRACE("a buffer of " + std::to_string(bufferSize) + ", pieces of " + std::to_string(piece));
        EXPECT_EQ(readIn(piece, bufferSize), whole);
      }
    }
  }
}

}  // namespace

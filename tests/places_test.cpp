// The plan reader's rows by place: the same rows from TSV and JSON, whole or
// in pieces through the smallest buffer, where a JSON value held whole is
// parsed where it lies and one in pieces parsed again by the stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plans/plan.h"

namespace {

struct Read {
  std::string problem;
  std::string rows;
};

// Every row read, as one text to compare.
Read readByPlace(const std::string& plan, size_t bufferSize, size_t piece) {
  size_t at = 0;
  plans::PlanBytes read = [&](char* into, size_t wanted, int&) -> int64_t {
    size_t given = std::min({wanted, plan.size() - at, piece});
    std::memcpy(into, plan.data() + at, given);
    at += given;
    return static_cast<int64_t>(given);
  };
  plans::Places places;
  plans::PlanReading reading = plans::readPlan(read, nullptr, bufferSize, &places);
  EXPECT_TRUE(reading.entries.empty());
  Read answer{reading.problem, ""};
  for (const plans::PlaceRow& row : places.rows()) {
    answer.rows += row.entry.where() + " " + plans::placeText(row, "") + " " +
                   (row.entry.scaleCode ? std::to_string(*row.entry.scaleCode) : "-") + " " +
                   (row.entry.range ? std::to_string(*row.entry.range) : "-") + "\n";
  }
  return answer;
}

const char EXPECTED[] =
    "plan line 2 2  at A 201000 B -200007 6 -\n"
    "plan line 3 9  at A -5 B 2147483647 kind 41 7 100\n"
    "plan line 4 9  at A -5 B 2147483647 kind 2 7 -\n";

TEST(PlanByPlace, TsvAndJsonGiveTheSameRowsWholeOrInPieces) {
  const std::string tsv =
      "type\tnumber\toffset\tscale_code\trange\tkind_code\tposition_a_raw\tposition_b_raw\n"
      "2\t1\t27\t6\t\t\t201000\t-200007\n"
      "9\t4\t300\t7\t100\t41\t-5\t2147483647\n"
      "9\t5\t340\t7\t\t2\t-5\t2147483647\n"
      // The same place and values again: one row.
      "9\t6\t380\t7\t100\t40\t-5\t2147483647\n";
  const std::string lines =
      "\n"
      R"({"type":2,"number":1,"offset":27,"scale_code":6,"position_a_raw":201000,"position_b_raw":-200007})"
      "\n"
      R"({"type":9,"number":4,"offset":300,"scale_code":7,"range":100,"kind_code":41,"position_a_raw":-5,)"
      R"("position_b_raw":2147483647})"
      "\n"
      R"({"type":9,"number":5,"offset":340,"scale_code":7,"kind_code":2,"position_a_raw":-5,"position_b_raw":2147483647})"
      "\n"
      R"({"type":9,"number":6,"offset":380,"scale_code":7,"range":100,"kind_code":40,"position_a_raw":-5,)"
      R"("position_b_raw":2147483647})"
      "\n";
  // The listing's document over many lines, the rows beginning where the lines above do.
  const std::string document =
      "{\"objects\":[\n"
      R"({"type":2,"number":1,"offset":27,"scale_code":6,"position_a_raw":201000,"position_b_raw":-200007},)"
      "\n"
      R"({"type":9,"number":4,"offset":300,"scale_code":7,"range":100,"kind_code":41,"position_a_raw":-5,)"
      R"("position_b_raw":2147483647},)"
      "\n"
      R"({"type":9,"number":5,"offset":340,"scale_code":7,"kind_code":2,"position_a_raw":-5,"position_b_raw":2147483647},)"
      "\n"
      R"({"type":9,"number":6,"offset":380,"scale_code":7,"range":100,"kind_code":40,"position_a_raw":-5,)"
      R"("position_b_raw":2147483647}]})"
      "\n";
  for (const std::string* plan : {&tsv, &lines, &document}) {
    for (size_t bufferSize : {plans::PLAN_BUFFER, size_t{256}}) {
      for (size_t piece : {plan->size(), size_t{1}, size_t{7}}) {
        SCOPED_TRACE(*plan + " buffer " + std::to_string(bufferSize) + " pieces " + std::to_string(piece));
        Read got = readByPlace(*plan, bufferSize, piece);
        EXPECT_EQ(got.problem, "");
        EXPECT_EQ(got.rows, EXPECTED);
      }
    }
  }
}

TEST(PlanByPlace, AWrongPlaceValueIsToldAsJsonAndTsvTellIt) {
  const std::string tsv = "type\tnumber\toffset\tscale_code\tposition_a_raw\tposition_b_raw\n2\t1\t27\t6\t1.5\t0\n";
  EXPECT_EQ(readByPlace(tsv, plans::PLAN_BUFFER, tsv.size()).problem,
            "plan line 2: position_a_raw must be a whole number from -2147483648 to 2147483647, not '1.5'");
  const std::string json =
      R"({"type":2,"number":1,"offset":27,"scale_code":6,"position_a_raw":1.5,"position_b_raw":0})";
  EXPECT_EQ(readByPlace(json, plans::PLAN_BUFFER, json.size()).problem,
            "plan line 1: position_a_raw must be a whole number, not '1.5'");
  const std::string nested =
      R"({"type":2,"number":1,"offset":27,"scale_code":6,"position_a_raw":[1],"position_b_raw":0})";
  EXPECT_EQ(readByPlace(nested, plans::PLAN_BUFFER, nested.size()).problem,
            "plan line 1: position_a_raw must be a whole number, not 'an array'");
}

}  // namespace

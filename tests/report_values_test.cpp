/*
 * Checks the functions behind the displayed and stored values by calling them directly, without
 * running the program or touching a file. Each test walks a table of inputs and literal results,
 * and SCOPED_TRACE names the input that failed.
 */
#include <gtest/gtest.h>

#include "common/objects.h"
#include "console/console.h"
#include "scenery/edit_rules.h"

namespace {

// One step is 1/65536, so 65536 adds 1 to the 16384.0001 shown for 0. The value wraps instead of
// going negative: -1073741827 shows 0.0001, and one step lower shows 65536.0000.
TEST(PositionDisplay, ShowsTheWrappedFixedPointValueToFourDecimals) {
  struct Case {
    int32_t position;
    const char* shown;
  } cases[] = {
      {0, "16384.0001"},
      {65536, "16385.0001"},
      {-65536, "16383.0001"},
      {-1073741824, "0.0001"},
      {-2147483647 - 1, "49152.0001"},
      {-1073741827, "0.0001"},
      {-1073741828, "65536.0000"},
      {2048, "16384.0314"},
      {6144, "16384.0939"},
      {-2048, "16383.9689"},
      {2147483647, "49152.0001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(console::formatFourDecimals(common::positionDisplayValue(c.position)), c.shown);
  }
}

TEST(BuildingKind, NamesEachPairOfCodes) {
  struct Case {
    int8_t code;
    const char* name;
  } cases[] = {
      {2, "Rectangular flat roof"},
      {3, "Rectangular flat roof"},
      {33, "Radio tower"},
      {48, "Thermal generator"},
      {49, "Thermal generator"},
      {4, "Rectangular peaked roof"},
      {44, "Automobile"},
      {47, "Fuel Box"},
      {0, nullptr},
      {1, nullptr},
      {50, nullptr},
      {-1, nullptr},
      {-128, nullptr},
      {127, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const char* name = common::buildingKindName(c.code);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, c.name);
    }
  }
}

// Factors are powers of 4 around code 4: 16 is 4 squared, so 4 + 2 = 6 and 4 - 2 = 2. Other
// factors give 0, which is also the code for reducing by 256.
TEST(ScaleCode, FollowsTheFactor) {
  struct Case {
    int factor;
    uint8_t enlarge;
    uint8_t reduce;
  } cases[] = {{1, 4, 4}, {4, 5, 3}, {16, 6, 2},  {64, 7, 1}, {256, 8, 0},
               {0, 0, 0}, {2, 0, 0}, {128, 0, 0}, {-4, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    EXPECT_EQ(scenery::enlargeScaleCode(c.factor), c.enlarge);
    EXPECT_EQ(scenery::reduceScaleCode(c.factor), c.reduce);
  }
}

// The product is cut toward zero, then to 16 bits: -72.3 becomes -72, or 0xFFB8, and 18129 miles
// give 131072, twice 65536, hence 0.
TEST(Range, IsSevenPointTwoThreeTimesTheMilesInSixteenBits) {
  struct Case {
    int16_t miles;
    uint16_t range;
  } cases[] = {{10, 72}, {1, 7}, {0, 0}, {-10, 0xFFB8}, {18129, 0}, {100, 723}, {32767, 0x9D69}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.miles);
    EXPECT_EQ(scenery::rangeValue(c.miles), c.range);
  }
}

}  // namespace

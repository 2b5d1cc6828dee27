/*
 * Checks which buttons come out and in what order, and that what falls short of a click is carried
 * over, cancelled or added to per axis.
 */
#include "input/x11/x11_wheel.h"

#include <gtest/gtest.h>

#include <vector>

namespace input::x11 {
namespace {

using Clicks = std::vector<unsigned>;

TEST(WheelAccumulatorTest, WholeNotchesMapToButtonsWithPositiveUpAndLeft) {
  struct Case {
    std::int32_t vertical;
    std::int32_t horizontal;
    Clicks clicks;
  };
  const std::vector<Case> cases{
      {kPixelsPerWheelClick, 0, {kWheelUpButton}},
      {-kPixelsPerWheelClick, 0, {kWheelDownButton}},
      {0, kPixelsPerWheelClick, {kWheelLeftButton}},
      {0, -kPixelsPerWheelClick, {kWheelRightButton}},
      {2 * kPixelsPerWheelClick,
       -kPixelsPerWheelClick,
       {kWheelUpButton, kWheelUpButton, kWheelRightButton}},
      {0, 0, {}},
  };
  for (const Case& c : cases) {
    // A new accumulator for each case, so no remainder reaches the next.
    WheelAccumulator wheel;
    EXPECT_EQ(wheel.clicksFor(c.vertical, c.horizontal), c.clicks)
        << c.vertical << "," << c.horizontal;
  }
}

TEST(WheelAccumulatorTest, SmallDeltasAddUpToClicksAndKeepTheirRemainder) {
  WheelAccumulator wheel;
  int clicks = 0;
  for (int i = 0; i < 53; ++i) {
    clicks += static_cast<int>(wheel.clicksFor(-1, 0).size());
  }
  // Only the last step, reaching -53, clicks, and it leaves a total of zero for the calls below.
  EXPECT_EQ(clicks, 1);
  // 20 px are left over on each axis after the next calls, never lost.
  EXPECT_EQ(wheel.clicksFor(-(kPixelsPerWheelClick + 20), 0), Clicks{kWheelDownButton});
  // The carried -20 and this -33 make exactly one click.
  EXPECT_EQ(wheel.clicksFor(-(kPixelsPerWheelClick - 20), 0), Clicks{kWheelDownButton});
  // The vertical calls left this axis at zero: 30 is too little, 60 clicks once.
  EXPECT_EQ(wheel.clicksFor(0, 30), Clicks{});
  EXPECT_EQ(wheel.clicksFor(0, 30), Clicks{kWheelLeftButton});
}

TEST(WheelAccumulatorTest, AnOppositeDeltaCancelsTheCarriedRemainder) {
  WheelAccumulator wheel;
  EXPECT_EQ(wheel.clicksFor(40, 0), Clicks{});
  EXPECT_EQ(wheel.clicksFor(-40, 0), Clicks{});
  // Had the 40 px not been cancelled, this call would reach 80 and click.
  EXPECT_EQ(wheel.clicksFor(40, 0), Clicks{});
}

TEST(WheelAccumulatorTest, TheLargestDeltaIsManyClicks) {
  WheelAccumulator wheel;
  // 37 clicks from one call, with 39 px carried.
  EXPECT_EQ(wheel.clicksFor(-2000, 0).size(), 2000U / kPixelsPerWheelClick);
}

}  // namespace
}  // namespace input::x11

#include "input/common/wheel_notches.h"

#include <gtest/gtest.h>

#include <vector>

namespace input::common {
namespace {

constexpr int kNotch = kPixelsPerWheelNotch;

TEST(WheelAccumulatorTest, WholeNotchesKeepTheHostsSigns) {
  struct Case {
    std::int32_t vertical;
    std::int32_t horizontal;
    Notches notches;
  };
  const std::vector<Case> cases{
      {kNotch, 0, {1, 0}},   {-kNotch, 0, {-1, 0}},          {0, kNotch, {0, 1}},
      {0, -kNotch, {0, -1}}, {2 * kNotch, -kNotch, {2, -1}}, {0, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    WheelAccumulator wheel;
    EXPECT_EQ(wheel.notchesFor(c.vertical, c.horizontal), c.notches)
        << c.vertical << "," << c.horizontal;
  }
}

TEST(WheelAccumulatorTest, SmallDeltasAddUpToNotchesAndKeepTheirRemainder) {
  WheelAccumulator wheel;
  int notches = 0;
  for (int i = 0; i < kNotch; ++i) {
    notches += wheel.notchesFor(-1, 0).vertical;
  }
  EXPECT_EQ(notches, -1);
  // 20 px are left over on each axis after the next calls, never lost.
  EXPECT_EQ(wheel.notchesFor(-(kNotch + 20), 0), (Notches{-1, 0}));
  EXPECT_EQ(wheel.notchesFor(-(kNotch - 20), 0), (Notches{-1, 0}));
  EXPECT_EQ(wheel.notchesFor(0, 30), (Notches{0, 0}));
  EXPECT_EQ(wheel.notchesFor(0, 30), (Notches{0, 1}));
}

TEST(WheelAccumulatorTest, AnOppositeDeltaCancelsTheCarriedRemainder) {
  WheelAccumulator wheel;
  EXPECT_EQ(wheel.notchesFor(40, 0), (Notches{0, 0}));
  EXPECT_EQ(wheel.notchesFor(-40, 0), (Notches{0, 0}));
  EXPECT_EQ(wheel.notchesFor(40, 0), (Notches{0, 0}));
}

TEST(WheelAccumulatorTest, TheLargestDeltaIsManyNotches) {
  WheelAccumulator wheel;
  EXPECT_EQ(wheel.notchesFor(-2000, 2000), (Notches{-2000 / kNotch, 2000 / kNotch}));
}

}  // namespace
}  // namespace input::common

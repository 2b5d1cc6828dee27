#include "input/gnome/mutter_display.h"

#include <gtest/gtest.h>

namespace input::gnome {
namespace {

Monitor monitor(const std::string& connector, int width, int height) {
  return Monitor{connector, {{640, 480, false}, {width, height, true}, {800, 600, false}}};
}

TEST(PrimaryMonitor, IsTheLogicalMonitorMarkedPrimaryWithItsCurrentMode) {
  DisplayState state;
  state.monitors = {monitor("DP-1", 1280, 1024), monitor("HDMI-1", 1920, 1080)};
  state.logicalMonitors = {{0, 0, 1, 0, false, {"DP-1"}}, {1280, 0, 1, 0, true, {"HDMI-1"}}};
  const auto primary = primaryMonitor(state);
  ASSERT_TRUE(primary);
  EXPECT_EQ(*primary, (PrimaryMonitor{"HDMI-1", Rect{1280, 0, 1920, 1080}, 1}));
}

struct ScaleCase {
  bool logicalLayout;
  double scale;
  unsigned transform;
  Rect bounds;
  double streamScale;
};

class PrimaryMonitorScale : public testing::TestWithParam<ScaleCase> {};

// Mutter's logical layout counts logical pixels and divides stream positions
// by the scale; its physical layout counts device pixels. Quarter turns swap
// the sides.
INSTANTIATE_TEST_SUITE_P(Layouts, PrimaryMonitorScale,
                         testing::Values(ScaleCase{true, 1, 0, {0, 0, 3840, 2160}, 1},
                                         ScaleCase{true, 2, 0, {0, 0, 1920, 1080}, 2},
                                         ScaleCase{false, 2, 0, {0, 0, 3840, 2160}, 1},
                                         ScaleCase{true, 2, 1, {0, 0, 1080, 1920}, 2},
                                         ScaleCase{false, 1, 6, {0, 0, 3840, 2160}, 1},
                                         ScaleCase{false, 1, 7, {0, 0, 2160, 3840}, 1}));

TEST_P(PrimaryMonitorScale, SizesTheRectangleInLayoutPixels) {
  const ScaleCase& c = GetParam();
  DisplayState state;
  state.logicalLayout = c.logicalLayout;
  state.monitors = {monitor("eDP-1", 3840, 2160)};
  state.logicalMonitors = {{0, 0, c.scale, c.transform, true, {"eDP-1"}}};
  const auto primary = primaryMonitor(state);
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->bounds.width, c.bounds.width);
  EXPECT_EQ(primary->bounds.height, c.bounds.height);
  EXPECT_EQ(primary->streamScale, c.streamScale);
}

TEST(PrimaryMonitor, FallsBackToTheFirstLogicalMonitorAndALitMirror) {
  DisplayState state;
  // The first connector of the mirror has no current mode (it is off).
  state.monitors = {Monitor{"DP-2", {{1024, 768, false}}}, monitor("DP-3", 1600, 900)};
  state.logicalMonitors = {{-1600, 200, 1, 0, false, {"DP-2", "DP-3"}}};
  const auto primary = primaryMonitor(state);
  ASSERT_TRUE(primary);
  EXPECT_EQ(*primary, (PrimaryMonitor{"DP-3", Rect{-1600, 200, 1600, 900}, 1}));
}

TEST(PrimaryMonitor, IsNoneWithoutALitMonitor) {
  DisplayState state;
  EXPECT_FALSE(primaryMonitor(state));
  state.monitors = {Monitor{"DP-1", {{1024, 768, false}}}};
  state.logicalMonitors = {{0, 0, 1, 0, true, {"DP-1"}}};
  EXPECT_FALSE(primaryMonitor(state));
}

}  // namespace
}  // namespace input::gnome

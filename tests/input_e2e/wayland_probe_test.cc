// What reaches a Wayland window of our own when tuvane-input runs as the
// host runs it on a wlroots compositor: pointer positions on the main
// output, alone and beside a second one. The behaviours every server shares
// are in probe_test.cc.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wayland_session.h"

namespace e2e {
namespace {

std::string moveTo(const std::string& fractions) {
  const auto comma = fractions.find(',');
  return R"({"t":"mouseMove","x":)" + fractions.substr(0, comma) + R"(,"y":)" +
         fractions.substr(comma + 1) + "}\n";
}

// The pointer positions the probe saw move to, as "X Y". An "enter" line
// only says where the pointer already was when the probe got its pointer.
Lines positions(const Lines& lines) {
  Lines result;
  for (const std::string& line : starting(lines, {"motion"})) {
    result.push_back(line.substr(line.find(' ') + 1));
  }
  return result;
}

// Fractions of the main output, the far edge kept on it, with the probe
// filling that output.
void expectPositionsOnTheMainOutput(WaylandProbe& probe) {
  // A pointer that comes onto the probe's output is announced by an "enter"
  // line alone; the moves checked come after it.
  probe.deliver(moveTo("0.1,0.1"));
  const Lines moves{"0.5,0.5", "0,0", "1,1", "0.5,0.25", "1.5,-3", "0.999,0.001"};
  const Lines expected{"640.00 400.00", "0.00 0.00",    "1279.00 799.00",
                       "640.00 200.00", "1279.00 0.00", "1278.00 0.00"};
  std::string commands;
  for (const std::string& move : moves) {
    commands += moveTo(move);
  }
  EXPECT_EQ(positions(probe.deliver(commands)), expected);
}

class WaylandProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(probe_.ready()); }
  WaylandProbe probe_;
};

TEST_F(WaylandProbeTest, PointerFractionsCoverTheMainOutput) {
  expectPositionsOnTheMainOutput(probe_);
}

// A second output beside the main one: fractions still cover the main
// output alone, and the main output is the one at the layout's origin.
TEST(TwoOutputsTest, FractionsCoverTheOutputAtTheOrigin) {
  WaylandProbe probe;
  ASSERT_TRUE(probe.ready());
  expectPositionsOnTheMainOutput(probe);
  // Swapped, the other output is at the origin: the pointer goes there and
  // leaves the probe's.
  swaymsg({"output", "HEADLESS-1", "position", "1280", "0"});
  swaymsg({"output", "HEADLESS-2", "position", "0", "0"});
  const Lines away = probe.deliver(moveTo("0.5,0.5"));
  EXPECT_EQ(positions(away), Lines{});
  EXPECT_EQ(starting(away, {"leave"}), Lines{"leave"});
  swaymsg({"output", "HEADLESS-2", "position", "1280", "0"});
  swaymsg({"output", "HEADLESS-1", "position", "0", "0"});
  expectPositionsOnTheMainOutput(probe);
}

}  // namespace
}  // namespace e2e

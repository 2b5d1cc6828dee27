// What reaches a Wayland window of our own when tuvane-input runs as the
// host runs it on a wlroots compositor: pointer positions on the main
// output, buttons with their modifiers, wheel pixels and notches, keys.
// The behaviours every server shares are in probe_test.cc.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "wayland_session.h"

namespace e2e {
namespace {

std::string hex(unsigned long value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

std::string keysymHex(const char* name) {
  return hex(xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS));
}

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

TEST_F(WaylandProbeTest, ButtonsCarryExactlyTheCommandsModifiers) {
  const Lines lines = probe_.deliver(
      R"({"t":"mouseDown","button":"right","x":0.5,"y":0.5,"mods":["shift","control"]})"
      "\n"
      R"({"t":"mouseUp","button":"right","x":0.5,"y":0.5})"
      "\n"
      R"({"t":"mouseDown","x":0.25,"y":0.25,"mods":["meta"]})"
      "\n"
      R"({"t":"mouseMove","x":0.3,"y":0.3})"
      "\n"
      R"({"t":"mouseUp","x":0.3,"y":0.3,"mods":["alt"]})"
      "\n"
      R"({"t":"mouseDown","button":"middle","clicks":2,"mods":["shift","control","alt","meta"]})"
      "\n"
      R"({"t":"mouseUp","button":"middle"})"
      "\n");
  EXPECT_EQ(starting(lines, {"button"}),
            (Lines{"button 273 1 shift+control", "button 273 0 -", "button 272 1 meta",
                   "button 272 0 alt", "button 274 1 shift+control+alt+meta", "button 274 0 -"}));
  EXPECT_EQ(positions(lines),
            (Lines{"640.00 400.00", "320.00 200.00", "384.00 240.00", "0.00 0.00"}));
  const Lines mods = starting(lines, {"mods"});
  ASSERT_FALSE(mods.empty());
  EXPECT_EQ(mods.back(), "mods -") << "no modifier stays set";
}

// After a right-down, the host's up without "button" names the left button;
// the compositor must still let go of the right one, or every later move is
// a right-drag and the next right click is swallowed.
TEST_F(WaylandProbeTest, AnUpNamingAnotherButtonReleasesTheHeldOne) {
  const Lines lines = probe_.deliver(R"({"t":"mouseDown","button":"right","x":0.5,"y":0.5})"
                                     "\n"
                                     R"({"t":"mouseUp","x":0.5,"y":0.5})"
                                     "\n"
                                     R"({"t":"mouseMove","x":0.6,"y":0.6})"
                                     "\n"
                                     R"({"t":"mouseDown","button":"right","x":0.6,"y":0.6})"
                                     "\n"
                                     R"({"t":"mouseUp","button":"right","x":0.6,"y":0.6})"
                                     "\n");
  EXPECT_EQ(starting(lines, {"button"}),
            (Lines{"button 273 1 -", "button 273 0 -", "button 273 1 -", "button 273 0 -"}));
  // A second program run starts with nothing held: a left click is a click.
  const Lines next = probe_.deliver(R"({"t":"mouseDown"})"
                                    "\n"
                                    R"({"t":"mouseUp"})"
                                    "\n");
  EXPECT_EQ(starting(next, {"button"}), (Lines{"button 272 1 -", "button 272 0 -"}));
}

TEST_F(WaylandProbeTest, WheelSendsExactPixelsAndNotchesFromTheCarriedRemainder) {
  std::string commands = R"({"t":"mouseMove","x":0.5,"y":0.5})"
                         "\n"
                         R"({"t":"wheel","dy":53})"
                         "\n"
                         R"({"t":"wheel","dy":-106})"
                         "\n"
                         R"({"t":"wheel","dx":53})"
                         "\n"
                         R"({"t":"wheel","dx":-53})"
                         "\n"
                         R"({"t":"wheel","dy":15})"
                         "\n"
                         R"({"t":"wheel","dy":-20})"
                         "\n";
  for (int i = 0; i < 10; ++i) {
    commands += R"({"t":"wheel","dy":6})"
                "\n";  // -5 carried, then 60 px: one notch at the last
  }
  const Lines lines = probe_.deliver(commands);
  Lines expectedAxes{"axis 0 -53.00", "axis 0 106.00", "axis 1 -53.00",
                     "axis 1 53.00",  "axis 0 -15.00", "axis 0 20.00"};
  expectedAxes.insert(expectedAxes.end(), 10, "axis 0 -6.00");
  EXPECT_EQ(starting(lines, {"axis"}), expectedAxes);
  EXPECT_EQ(starting(lines, {"discrete"}), (Lines{"discrete 0 -1", "discrete 0 2", "discrete 1 -1",
                                                  "discrete 1 1", "discrete 0 -1"}));
  const Lines sources = starting(lines, {"source"});
  EXPECT_EQ(sources.size(), 16U);
  EXPECT_EQ(std::count(sources.begin(), sources.end(), "source 0"), 16) << "wheel source";
}

TEST_F(WaylandProbeTest, AHeldShiftLastsForItsEventOnly) {
  const Lines lines =
      probe_.deliver(R"({"t":"keyDown","key":"Enter","mods":["shift"]})"
                     "\n"
                     R"({"t":"keyUp","key":"Enter","mods":["shift"]})"
                     "\n"
                     R"({"t":"keyDown","key":"Tab"})"
                     "\n"
                     R"({"t":"keyUp","key":"Tab"})"
                     "\n"
                     R"({"t":"keyDown","key":"Left","mods":["shift","control","alt","meta"]})"
                     "\n"
                     R"({"t":"keyUp","key":"Left"})"
                     "\n");
  const std::string ret = keysymHex("Return");
  const std::string tab = keysymHex("Tab");
  const std::string left = keysymHex("Left");
  EXPECT_EQ(starting(lines, {"key"}),
            (Lines{"key 28 1 " + ret + " shift", "key 28 0 " + ret + " shift",
                   "key 15 1 " + tab + " -", "key 15 0 " + tab + " -",
                   "key 105 1 " + left + " shift+control+alt+meta", "key 105 0 " + left + " -"}));
  const Lines mods = starting(lines, {"mods"});
  ASSERT_FALSE(mods.empty());
  EXPECT_EQ(mods.back(), "mods -");
}

// Typed characters arrive as their own keysyms whatever the layout, and a
// named key after them is back under the base layout.
TEST_F(WaylandProbeTest, TextUsesItsOwnKeymapAndNamedKeysTheBaseOne) {
  UserKeyboard user("de");
  ASSERT_TRUE(user.ready());
  const Lines lines =
      probe_.deliver(textCommand(u8"aA!~ é€中😀") + R"({"t":"keyDown","key":"z","mods":["control"]})"
                                                   "\n"
                                                   R"({"t":"keyUp","key":"z","mods":["control"]})"
                                                   "\n");
  Lines downs;
  for (const std::string& line : starting(lines, {"key"})) {
    std::istringstream fields(line);
    std::string kind, code, state, keysym, mods;
    fields >> kind >> code >> state >> keysym >> mods;
    if (state == "1" && code != "42") {
      downs.push_back(keysym.append(" ").append(mods));
    }
  }
  EXPECT_EQ(downs, (Lines{"61 -", "41 -", "21 -", "7e -", "20 -", "e9 -", "20ac -", "1004e2d -",
                          "101f600 -", keysymHex("y") + " control"}));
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

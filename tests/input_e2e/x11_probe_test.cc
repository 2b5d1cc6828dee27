// What reaches a window of our own on X11 when tuvane-input runs as the host
// runs it: pointer positions on the main monitor, buttons with the X state,
// wheel clicks as buttons 4 to 7, the user's own held keys, spare key codes.
// The behaviours every server shares are in probe_test.cc.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "x11_session.h"

namespace e2e {
namespace {

constexpr int kLeftShift = 50;
constexpr int kLeftControl = 37;
constexpr int kLeftAlt = 64;
constexpr int kLeftSuper = 133;

class X11ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.useLayout("us"));
    probe_ = std::make_unique<X11Probe>(session_);
    ASSERT_TRUE(probe_->ready());
  }

  Lines deliver(const std::string& commands) { return probe_->deliver(commands); }

  // The keydown lines of keys other than the modifier keys, as "keycode
  // keysym state" fields.
  static std::vector<std::vector<std::string>> keyDowns(const Lines& lines) {
    std::vector<std::vector<std::string>> keys;
    for (const std::string& line : starting(lines, {"keydown"})) {
      std::istringstream fields(line);
      std::string kind, code, symbol, state;
      fields >> kind >> code >> symbol >> state;
      const int keyCode = std::stoi(code);
      if (keyCode != kLeftShift && keyCode != kLeftControl && keyCode != kLeftAlt &&
          keyCode != kLeftSuper && keyCode != 92) {
        keys.push_back({code, symbol, state});
      }
    }
    return keys;
  }

  X11Session session_;
  std::unique_ptr<X11Probe> probe_;
};

std::string hex(unsigned long value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

TEST_F(X11ProbeTest, PointerLandsOnTheMainDisplayAndItsFarEdgeStaysOnIt) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> setup;  // xrandr argument lists
    Lines moves;                                  // "x,y" fractions
    Lines motions;                                // expected "motion X Y 0"
  };
  const std::vector<Case> cases{
      {"whole screen",
       {},
       {"0,0", "1,1", "0.5,0.25", "1.5,-3"},
       {"motion 0 0 0", "motion 1279 799 0", "motion 640 200 0", "motion 1279 0 0"}},
      {"primary monitor",
       {{"--setmonitor", "*side", "600/150x400/100+640+200", "none"}},
       {"0,0", "1,1", "0.5,0.5"},
       {"motion 640 200 0", "motion 1239 599 0", "motion 940 400 0"}},
      {"first monitor when none is primary",
       {{"--setmonitor", "left", "640/150x800/100+0+0", "none"},
        {"--setmonitor", "right", "640/150x800/100+640+0", "none"}},
       {"0.5,0.5", "1,1"},
       {"motion 320 400 0", "motion 639 799 0"}},
  };
  for (const Case& c : cases) {
    for (const auto& args : c.setup) {
      std::vector<std::string> argv{"xrandr"};
      argv.insert(argv.end(), args.begin(), args.end());
      runCommand(argv);
    }
    std::string commands;
    for (const std::string& move : c.moves) {
      const auto comma = move.find(',');
      commands += R"({"t":"mouseMove","x":)" + move.substr(0, comma) + R"(,"y":)" +
                  move.substr(comma + 1) + "}\n";
    }
    EXPECT_EQ(starting(deliver(commands), {"motion"}), c.motions) << c.name;
    for (const auto& args : c.setup) {
      runCommand({"xrandr", "--delmonitor", args[1][0] == '*' ? args[1].substr(1) : args[1]});
    }
  }
}

TEST_F(X11ProbeTest, ButtonsAndDragsCarryExactlyTheCommandsModifiers) {
  const Lines lines =
      deliver(R"({"t":"mouseDown","button":"right","x":0.5,"y":0.5,"mods":["shift","control"]})"
              "\n"
              R"({"t":"mouseUp","button":"right","x":0.5,"y":0.5})"
              "\n"
              R"({"t":"mouseDown","x":0.25,"y":0.25,"mods":["meta"]})"
              "\n"
              R"({"t":"mouseMove","x":0.3,"y":0.3})"
              "\n"
              R"({"t":"mouseUp","x":0.3,"y":0.3,"mods":["alt"]})"
              "\n"
              R"({"t":"mouseDown","button":"middle","clicks":2})"
              "\n"
              R"({"t":"mouseUp","button":"middle"})"
              "\n");
  const Lines expected{
      "press 3 640 400 5",      // Shift|Control
      "release 3 640 400 400",  // Button3 only: the modifiers were let go
      "press 1 320 200 40",     // Super (Mod4)
      "motion 384 240 100",     // a drag with Button1 held
      "release 1 384 240 108",  // Alt (Mod1) and Button1
      "press 2 0 0 0",         "release 2 0 0 200",
  };
  EXPECT_EQ(starting(lines, {"press", "release"}),
            (Lines{expected[0], expected[1], expected[2], expected[4], expected[5], expected[6]}));
  const Lines motions = starting(lines, {"motion"});
  EXPECT_NE(std::find(motions.begin(), motions.end(), expected[3]), motions.end());
  EXPECT_EQ(session_.keysDown(), std::vector<int>{});
  EXPECT_EQ(session_.buttonsDown(), std::vector<int>{});
}

// "mouseUp" without "button" is a left up, whatever was pressed; the server
// must still let go of the right button, or the next move is a right drag
// and the host's next right click is swallowed.
TEST_F(X11ProbeTest, AnUpWithoutButtonAfterARightPressLeavesNoButtonHeld) {
  const Lines lines = starting(deliver(R"({"t":"mouseDown","button":"right","x":0.5,"y":0.5})"
                                       "\n"
                                       R"({"t":"mouseUp","x":0.5,"y":0.5})"
                                       "\n"
                                       R"({"t":"mouseMove","x":0.25,"y":0.25})"
                                       "\n"
                                       R"({"t":"mouseDown","button":"right","x":0.25,"y":0.25})"
                                       "\n"
                                       R"({"t":"mouseUp","button":"right","x":0.25,"y":0.25})"
                                       "\n"),
                               {"press", "release", "motion"});
  // Every button event is preceded by a move to its point.
  const Lines expected{
      "motion 640 400 0",   "press 3 640 400 0",
      "motion 640 400 400", "release 3 640 400 400",  // the right button, not the left
      "motion 320 200 0",                             // a plain move: no Button3 in the state
      "motion 320 200 0",   "press 3 320 200 0",
      "motion 320 200 400", "release 3 320 200 400",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(session_.buttonsDown(), std::vector<int>{});
}

TEST_F(X11ProbeTest, WheelPixelsBecomeClicksAndSmallDeltasAreNotLost) {
  std::string commands = R"({"t":"wheel","dy":53})"
                         "\n"
                         R"({"t":"wheel","dy":-106})"
                         "\n"
                         R"({"t":"wheel","dx":53})"
                         "\n"
                         R"({"t":"wheel","dx":-53})"
                         "\n";
  for (int i = 0; i < 10; ++i) {
    commands += R"({"t":"wheel","dy":6})"
                "\n";  // 60 px: one click, 7 px carried
  }
  commands += R"({"t":"wheel","dy":-0.7})"
              "\n";
  commands += R"({"t":"wheel","dy":5000})"
              "\n";  // 2000 + 7 px: 37 clicks
  Lines presses;
  for (const std::string& line : starting(deliver(commands), {"press"})) {
    presses.push_back(line.substr(0, line.find(' ', 6)));
  }
  Lines expected{"press 4", "press 5", "press 5", "press 6", "press 7", "press 4"};
  expected.insert(expected.end(), 37, "press 4");
  EXPECT_EQ(presses, expected);
}

TEST_F(X11ProbeTest, FlagModifiersNeverStayHeldAndNeverLiftTheUsersOwn) {
  session_.holdKey(kLeftShift, true);
  const auto downs =
      keyDowns(deliver(R"({"t":"keyDown","key":"Enter","mods":["shift","control","alt","meta"]})"
                       "\n"
                       R"({"t":"keyUp","key":"Enter","mods":["shift","control","alt","meta"]})"
                       "\n"
                       R"({"t":"keyDown","key":"Tab"})"
                       "\n"
                       R"({"t":"keyUp","key":"Tab"})"
                       "\n"));
  ASSERT_EQ(downs.size(), 2U);
  EXPECT_EQ(downs[0], (std::vector<std::string>{"36", hex(keysymNamed("Return")), "4d"}));
  // The user's Shift is still down, and nothing the program pressed is.
  EXPECT_EQ(downs[1][2], "1");
  EXPECT_EQ(session_.keysDown(), std::vector<int>{kLeftShift});
  session_.holdKey(kLeftShift, false);
}

TEST_F(X11ProbeTest, TypedCharactersArriveAsTheirOwnKeysymsAndSpareKeysAreGivenBack) {
  const std::vector<int> emptyBefore = session_.emptyKeyCodes();
  std::u8string text = u8"aA!~ é€";
  std::vector<std::string> expected{"61", "41", "21", "7e", "20", "e9", "20ac"};
  // More distinct characters than there are spare key codes, twice over.
  for (char32_t c = 0x4E00; c < 0x4E00 + 2 * emptyBefore.size() + 5; ++c) {
    text += static_cast<char8_t>(0xE0 | (c >> 12));
    text += static_cast<char8_t>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char8_t>(0x80 | (c & 0x3F));
    expected.push_back(hex(0x01000000 | c));
  }
  const auto downs = keyDowns(deliver(textCommand(text)));
  std::vector<std::string> symbols;
  for (const auto& down : downs) {
    symbols.push_back(down[1]);
    EXPECT_NE(down[0], "8") << "key code 8 is never used";
  }
  EXPECT_EQ(symbols, expected);
  EXPECT_EQ(session_.emptyKeyCodes(), emptyBefore);
  EXPECT_EQ(session_.keysDown(), std::vector<int>{});
}

}  // namespace
}  // namespace e2e

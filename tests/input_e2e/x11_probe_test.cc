// What reaches a window of our own on X11 when tuvane-input runs as the host
// runs it, where a test needs X's own tools: pointer positions on the main
// monitor that xrandr sets, and a key the user holds through XTEST. The
// behaviours every server shares are in probe_test.cc.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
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

// A receiver reads keys long after they are pressed, and looks each one up
// in the keymap it fetched last, which may already be the one the injector
// left behind when it ended. This probe stops for 2 ms per key of the text
// at its first key, then reads on: slower than the injector types, within
// the pace it types for. Ten ideographs, every spare key code's last press
// within the last quarter of the text, each must arrive as itself.
TEST_F(X11ProbeTest, AReceiverFarBehindStillReadsEverySpareKeyItWasSent) {
  constexpr int kKeys = 2000;
  probe_.reset();
  probe_ = std::make_unique<X11Probe>(
      session_, std::vector<std::string>{"--stall-ms", std::to_string(2 * kKeys)});
  ASSERT_TRUE(probe_->ready());
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < kKeys; ++i) {
    if (i % 50 == 25) {
      // U+4E00 to U+4E09, three bytes each in UTF-8.
      const std::string_view ideographs = "一丁丂七丄丅丆万丈三";
      const auto index = static_cast<std::size_t>((i / 50) % 10);
      text += ideographs.substr(3 * index, 3);
      expected.push_back(hex(0x01000000 | (0x4E00 + index)));
    } else {
      const char letter = static_cast<char>('a' + i % 26);
      text += letter;
      expected.push_back(hex(static_cast<unsigned char>(letter)));
    }
  }
  const Lines lines = deliver(R"({"t":"text","text":")" + text + "\"}\n");
  std::vector<std::string> received;
  for (const auto& key : keyDowns(lines)) {
    received.push_back(key[1]);
  }
  EXPECT_EQ(received, expected);
}

// A receiver that answers _NET_WM_PING shows when it has read every key
// before the ping, so the program rebinds and gives back spare key codes
// once it has, instead of when a receiver reading one key per 3 ms would
// have (3.8 s after these 600 keys, more with the rebindings). This probe
// stops for 1 s at its first key, then reads on; the text has more
// distinct ideographs than the pool has slots, so slots are rebound while
// it is stalled, sooner than the pace allows for. Every key must still
// arrive as itself, the program must not end before the probe has read
// them, and the key codes must be empty again afterwards. (Few enough keys
// that the probe's lines fit in its pipe: the test reads them only at the
// end, and a probe blocked on its output answers nothing.)
TEST_F(X11ProbeTest, AReceiverThatAnswersPingsReadsEveryKeyAndTheProgramEndsOnceItHas) {
  constexpr int kKeys = 600;
  constexpr auto kStall = std::chrono::milliseconds(1000);
  const auto emptyBefore = session_.emptyKeyCodes();
  probe_.reset();
  probe_ = std::make_unique<X11Probe>(
      session_,
      std::vector<std::string>{"--stall-ms", std::to_string(kStall.count()), "--answer-pings"});
  ASSERT_TRUE(probe_->ready());
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < kKeys; ++i) {
    if (i % 6 == 3) {
      const auto c = static_cast<char32_t>(0x4E00 + i / 6);
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
      expected.push_back(hex(0x01000000 | c));
    } else {
      const char letter = static_cast<char>('a' + i % 26);
      text += letter;
      expected.push_back(hex(static_cast<unsigned char>(letter)));
    }
  }
  const auto start = std::chrono::steady_clock::now();
  const Lines lines = deliver(R"({"t":"text","text":")" + text + "\"}\n");
  const auto took = std::chrono::steady_clock::now() - start;
  std::vector<std::string> received;
  for (const auto& key : keyDowns(lines)) {
    received.push_back(key[1]);
  }
  EXPECT_EQ(received, expected);
  EXPECT_GE(took, kStall) << "ended before the stalled receiver had read its keys";
  EXPECT_LT(took, kStall + std::chrono::milliseconds(1500))
      << "waited as for a receiver taking no pings";
  EXPECT_EQ(session_.emptyKeyCodes(), emptyBefore);
}

}  // namespace
}  // namespace e2e

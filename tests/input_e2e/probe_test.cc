// What a window of our own receives when tuvane-input runs as the host runs
// it, for the behaviours every display server shares: run once per server,
// in the terms of display_session.h's probe, each server adding what only it
// reports (the buttons in X's state, Wayland's wheel pixels). What needs a
// server's own tools (X monitors, a user's held key; a second Wayland
// output) is in x11_probe_test.cc and wayland_probe_test.cc.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "display_session.h"
#include "named_keys.h"

namespace e2e {
namespace {

std::string keysymHex(const char* name) {
  std::ostringstream out;
  out << std::hex << xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
  return out.str();
}

class ProbeTest : public ::testing::TestWithParam<const DisplayServer*> {
 protected:
  void SetUp() override {
    session_ = GetParam()->open();
    ASSERT_TRUE(session_->useLayout("us"));
    probe_ = session_->openProbe();
    ASSERT_TRUE(probe_->ready());
  }

  // Puts the pointer on the probe, away from every point the tests use, so
  // that their first move is one the probe sees.
  void startPointerAway() {
    probe_->deliver(R"({"t":"mouseMove","x":0.1,"y":0.1})"
                    "\n");
  }

  // A pointer event as this server's probe words it: with the buttons held,
  // where it reports them.
  [[nodiscard]] std::string held(const std::string& event, const char* buttons) const {
    return probe_->reportsHeldButtons() ? event + " " + buttons : event;
  }

  // What the server says is held once the program has ended.
  void expectNothingHeld(const Lines& lines) {
    if (const auto keys = session_->keysDown()) {
      EXPECT_EQ(*keys, std::vector<int>{}) << "keys";
    }
    if (const auto buttons = session_->buttonsDown()) {
      EXPECT_EQ(*buttons, std::vector<int>{}) << "buttons";
    }
    if (const auto mods = probe_->modifiersAtEnd(lines)) {
      EXPECT_EQ(*mods, "-") << "no modifier stays set";
    }
  }

  std::unique_ptr<DisplaySession> session_;
  std::unique_ptr<Probe> probe_;
};

// The modifier keys: the injector's own for the commands' "mods" on X11,
// the user keyboard's Shift on Wayland.
// The keys of the alphanumeric block that type characters: the digit row,
// the letter rows with their punctuation, and the ISO key beside left Shift.
bool isWritingKey(unsigned evdev) {
  return (evdev >= 2 && evdev <= 13) || (evdev >= 16 && evdev <= 27) ||
         (evdev >= 30 && evdev <= 41) || (evdev >= 43 && evdev <= 53) || evdev == 86;
}

bool isModifierKey(unsigned evdev) {
  return evdev == 42 || evdev == 29 || evdev == 56 || evdev == 125 || evdev == 84;
}

// Each named key is the same physical key under every base layout: under a
// German one "z" types y.
TEST_P(ProbeTest, NamedKeysAreTheSamePhysicalKeysInEveryLayout) {
  ASSERT_EQ(namedKeys().size(), 73U);
  std::string commands;
  for (const NamedKey& key : namedKeys()) {
    for (const char* t : {"keyDown", "keyUp"}) {
      commands += std::string(R"({"t":")") + t + R"(","key":")" + key.name +
                  R"(","mods":["control"]})"
                  "\n";
    }
  }
  for (const char* layout : {"us", "de"}) {
    ASSERT_TRUE(session_->useLayout(layout));
    std::vector<KeyEvent> keys;
    for (const KeyEvent& event : probe_->keyEvents(probe_->deliver(commands))) {
      if (!isModifierKey(event.evdev)) {
        keys.push_back(event);
      }
    }
    ASSERT_EQ(keys.size(), 2 * namedKeys().size()) << layout;
    for (std::size_t i = 0; i < namedKeys().size(); ++i) {
      const NamedKey& key = namedKeys()[i];
      const char* symbol = std::string(layout) == "us" ? key.us : key.de;
      const KeyEvent& down = keys[2 * i];
      const KeyEvent& up = keys[2 * i + 1];
      EXPECT_EQ(down.evdev, key.evdev) << key.name;
      EXPECT_TRUE(down.down) << key.name;
      if (symbol != nullptr) {
        EXPECT_EQ(down.keysym, keysymHex(symbol)) << layout << " " << key.name;
      }
      EXPECT_EQ(down.mods, "control") << layout << " " << key.name << ": Control alone";
      EXPECT_EQ(up.evdev, key.evdev) << key.name;
      EXPECT_FALSE(up.down) << key.name;
    }
    if (const auto held = session_->keysDown()) {
      EXPECT_EQ(*held, std::vector<int>{}) << layout;
    }
  }
}

// A host that ends the program between a key's down and its up leaves no key
// down on the server: the program lets go of what it still holds, in the
// order it pressed it.
TEST_P(ProbeTest, KeysStillDownAtTheEndAreReleased) {
  std::vector<std::pair<unsigned, bool>> keys;
  for (const KeyEvent& event : probe_->keyEvents(probe_->deliver(R"({"t":"keyDown","key":"Enter"})"
                                                                 "\n"
                                                                 R"({"t":"keyDown","key":"Tab"})"
                                                                 "\n"))) {
    if (!isModifierKey(event.evdev)) {
      keys.emplace_back(event.evdev, event.down);
    }
  }
  const std::vector<std::pair<unsigned, bool>> expected{
      {28, true}, {15, true}, {28, false}, {15, false}};
  EXPECT_EQ(keys, expected);
  if (const auto held = session_->keysDown()) {
    EXPECT_EQ(*held, std::vector<int>{});
  }
}

TEST_P(ProbeTest, ButtonsAndDragsCarryExactlyTheCommandsModifiers) {
  startPointerAway();
  const Lines lines = probe_->deliver(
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
  const Lines expected{
      held("motion 640.00 400.00", "-"),
      held("button 273 1 shift+control 640.00 400.00", "-"),
      held("button 273 0 - 640.00 400.00", "right"),  // the modifiers were let go
      held("motion 320.00 200.00", "-"),
      held("button 272 1 meta 320.00 200.00", "-"),
      held("motion 384.00 240.00", "left"),  // a drag
      held("button 272 0 alt 384.00 240.00", "left"),
      held("motion 0.00 0.00", "-"),
      held("button 274 1 shift+control+alt+meta 0.00 0.00", "-"),
      held("button 274 0 - 0.00 0.00", "middle"),
  };
  EXPECT_EQ(starting(probe_->pointerEvents(lines), {"motion", "button"}), expected);
  expectNothingHeld(lines);
}

// "mouseUp" without "button" is a left up, whatever was pressed; the server
// must still let go of the right button, or every later move is a right drag
// and the host's next right click is swallowed.
TEST_P(ProbeTest, AnUpWithoutButtonAfterARightPressLeavesNoButtonHeld) {
  startPointerAway();
  const Lines lines = probe_->deliver(R"({"t":"mouseDown","button":"right","x":0.5,"y":0.5})"
                                      "\n"
                                      R"({"t":"mouseUp","x":0.5,"y":0.5})"
                                      "\n"
                                      R"({"t":"mouseMove","x":0.25,"y":0.25})"
                                      "\n"
                                      R"({"t":"mouseDown","button":"right","x":0.25,"y":0.25})"
                                      "\n"
                                      R"({"t":"mouseUp","button":"right","x":0.25,"y":0.25})"
                                      "\n");
  const Lines expected{
      held("motion 640.00 400.00", "-"),
      held("button 273 1 - 640.00 400.00", "-"),
      held("button 273 0 - 640.00 400.00", "right"),  // the right button, not the left
      held("motion 320.00 200.00", "-"),              // a plain move, no drag
      held("button 273 1 - 320.00 200.00", "-"),
      held("button 273 0 - 320.00 200.00", "right"),
  };
  EXPECT_EQ(probe_->pointerEvents(lines), expected);
  expectNothingHeld(lines);
  // A second program run starts with nothing held: a left click is a click.
  const Lines next = probe_->deliver(R"({"t":"mouseDown"})"
                                     "\n"
                                     R"({"t":"mouseUp"})"
                                     "\n");
  EXPECT_EQ(probe_->pointerEvents(next),
            (Lines{held("motion 0.00 0.00", "-"), held("button 272 1 - 0.00 0.00", "-"),
                   held("button 272 0 - 0.00 0.00", "left")}));
}

// Wheel pixels become whole notches, and what is left of a notch is carried
// to the next command, so slow scrolling still moves; where the server
// takes pixels too, they pass exactly.
TEST_P(ProbeTest, WheelPixelsBecomeNotchesAndSmallDeltasAreNotLost) {
  std::string commands = R"({"t":"mouseMove","x":0.5,"y":0.5})"
                         "\n";
  for (const char* delta :
       {R"("dy":53)", R"("dy":-106)", R"("dx":53)", R"("dx":-53)", R"("dy":15)", R"("dy":-20)"}) {
    commands += std::string(R"({"t":"wheel",)") + delta + "}\n";
  }
  for (int i = 0; i < 10; ++i) {
    commands += R"({"t":"wheel","dy":6})"
                "\n";  // -5 px carried, then 60 px: one notch at the last
  }
  commands += R"({"t":"wheel","dy":-0.7})"
              "\n";
  commands += R"({"t":"wheel","dy":5000})"
              "\n";  // 2000 + 2 px: 37 notches
  const Lines events = probe_->pointerEvents(probe_->deliver(commands));
  Lines notches{"notch 0 -1", "notch 0 1", "notch 0 1", "notch 1 -1", "notch 1 1", "notch 0 -1"};
  notches.insert(notches.end(), 37, "notch 0 -1");
  EXPECT_EQ(starting(events, {"notch"}), notches);
  if (probe_->reportsWheelPixels()) {
    Lines pixels{"pixels 0 -53.00", "pixels 0 106.00", "pixels 1 -53.00",
                 "pixels 1 53.00",  "pixels 0 -15.00", "pixels 0 20.00"};
    pixels.insert(pixels.end(), 10, "pixels 0 -6.00");
    pixels.emplace_back("pixels 0 -2000.00");
    EXPECT_EQ(starting(events, {"pixels"}), pixels);
    EXPECT_EQ(starting(events, {"source"}), Lines(pixels.size(), "source 0")) << "wheel source";
  }
}

TEST_P(ProbeTest, AHeldShiftLastsForItsEventOnly) {
  const Lines lines =
      probe_->deliver(R"({"t":"keyDown","key":"Enter","mods":["shift"]})"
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
  Lines keys;
  for (const KeyEvent& event : probe_->keyEvents(lines)) {
    // Where the flags are key presses, those are not what this test reads.
    if (!probe_->flagsArriveAsKeys() || !isModifierKey(event.evdev)) {
      keys.push_back(std::to_string(event.evdev) + (event.down ? " 1 " : " 0 ") + event.keysym +
                     " " + event.mods);
    }
  }
  const std::string ret = keysymHex("Return");
  const std::string tab = keysymHex("Tab");
  const std::string left = keysymHex("Left");
  EXPECT_EQ(keys, (Lines{"28 1 " + ret + " shift", "28 0 " + ret + " shift", "15 1 " + tab + " -",
                         "15 0 " + tab + " -", "105 1 " + left + " shift+control+alt+meta",
                         "105 0 " + left + " -"}));
  expectNothingHeld(lines);
}

// Typed characters arrive as their own keysyms whatever the layout, spare
// key codes borrowed for them are given back, and a named key after them is
// back under the base layout.
TEST_P(ProbeTest, TypedCharactersArriveAsTheirOwnKeysymsAndNamedKeysUnderTheBaseLayout) {
  ASSERT_TRUE(session_->useLayout("de"));
  const auto emptyBefore = session_->emptyKeyCodes();
  std::u8string text = u8"aA!~ é€😀";
  Lines expected{"61", "41", "21", "7e", "20", "e9", "20ac", "101f600"};
  // More distinct characters than there are spare key codes, twice over.
  const std::size_t ideographs = emptyBefore ? 2 * emptyBefore->size() + 5 : 5;
  for (char32_t c = 0x4E00; c < 0x4E00 + ideographs; ++c) {
    text += static_cast<char8_t>(0xE0 | (c >> 12));
    text += static_cast<char8_t>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char8_t>(0x80 | (c & 0x3F));
    std::ostringstream keysym;
    keysym << std::hex << (0x01000000 | c);
    expected.push_back(keysym.str());
  }
  session_->beforeTyping();
  const Lines lines =
      probe_->deliver(textCommand(text) + R"({"t":"keyDown","key":"z","mods":["control"]})"
                                          "\n"
                                          R"({"t":"keyUp","key":"z","mods":["control"]})"
                                          "\n");
  std::vector<KeyEvent> downs;
  for (const KeyEvent& event : probe_->keyEvents(lines)) {
    if (event.down && !isModifierKey(event.evdev)) {
      downs.push_back(event);
    }
  }
  ASSERT_EQ(downs.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(downs[i].keysym, expected[i]) << i;
    EXPECT_NE(downs[i].evdev, 0U) << "X key code 8 is never used";
    if (session_->typesWithItsOwnKeymap()) {
      // Its own keymaps put characters only on the writing keys, the second
      // of a key's two characters with Shift, and a space on the space bar.
      EXPECT_TRUE(downs[i].mods == "-" || downs[i].mods == "shift") << expected[i];
      EXPECT_TRUE(isWritingKey(downs[i].evdev) || (expected[i] == "20" && downs[i].evdev == 57))
          << expected[i] << " on " << downs[i].evdev;
    }
  }
  EXPECT_EQ(downs.back().keysym, keysymHex("y"));
  EXPECT_EQ(downs.back().mods, "control");
  EXPECT_EQ(session_->emptyKeyCodes(), emptyBefore);
  if (const auto keys = session_->keysDown()) {
    EXPECT_EQ(*keys, std::vector<int>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ProbeTest, ::testing::ValuesIn(displayServers()),
                         [](const auto& info) { return info.param->name; });

}  // namespace
}  // namespace e2e

// What a window of our own receives when tuvane-input runs as the host runs
// it, for the behaviours every display server shares: run once per server,
// in the terms of display_session.h's probe. What only one server shows (X
// button and modifier state, Wayland's wheel axes) is in x11_probe_test.cc
// and wayland_probe_test.cc.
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

  std::unique_ptr<DisplaySession> session_;
  std::unique_ptr<Probe> probe_;
};

// The modifier keys: the injector's own for the commands' "mods" on X11,
// the user keyboard's Shift on Wayland.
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

INSTANTIATE_TEST_SUITE_P(Servers, ProbeTest, ::testing::ValuesIn(displayServers()),
                         [](const auto& info) { return info.param->name; });

}  // namespace
}  // namespace e2e

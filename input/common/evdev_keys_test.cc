#include "input/common/evdev_keys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

namespace input::common {
namespace {

// Where a character may go when a keymap has no key for it: the keys a
// receiver reads as writing keys, or as no key at all, and never one it
// acts on or reports by name.
TEST(EvdevKeys, CharactersGoOnlyOnWritingKeysOrKeysNoToolkitNames) {
  const struct {
    std::uint16_t code;
    bool writing;
    bool mayCarry;
  } cases[] = {
      {KEY_1, true, true},
      {KEY_EQUAL, true, true},
      {KEY_Q, true, true},
      {KEY_RIGHTBRACE, true, true},
      {KEY_A, true, true},
      {KEY_GRAVE, true, true},
      {KEY_BACKSLASH, true, true},
      {KEY_SLASH, true, true},
      {KEY_102ND, true, true},
      {KEY_RO, true, true},
      {KEY_YEN, true, true},
      {KEY_SETUP, false, true},
      {KEY_EDIT, false, true},
      {KEY_MACRO, false, true},
      {KEY_UNKNOWN, false, true},
      {KEY_ESC, false, false},
      {KEY_BACKSPACE, false, false},
      {KEY_TAB, false, false},
      {KEY_ENTER, false, false},
      {KEY_LEFTCTRL, false, false},
      {KEY_LEFTSHIFT, false, false},
      {KEY_RIGHTSHIFT, false, false},
      {KEY_LEFTALT, false, false},
      {KEY_SPACE, false, false},
      {KEY_CAPSLOCK, false, false},
      {KEY_F1, false, false},
      {KEY_F12, false, false},
      {KEY_F19, false, false},
      {KEY_F24, false, false},
      {KEY_KP7, false, false},
      {KEY_KPENTER, false, false},
      {KEY_KPJPCOMMA, false, false},
      {KEY_KPLEFTPAREN, false, false},
      {KEY_ZENKAKUHANKAKU, false, false},
      {KEY_HANGEUL, false, false},
      {KEY_HOME, false, false},
      {KEY_UP, false, false},
      {KEY_DELETE, false, false},
      {KEY_PAUSE, false, false},
      {KEY_LEFTMETA, false, false},
      {KEY_COPY, false, false},
      {KEY_PASTE, false, false},
      {KEY_UNDO, false, false},
      {KEY_BACK, false, false},
      {KEY_REFRESH, false, false},
      {KEY_SEARCH, false, false},
      {KEY_MUTE, false, false},
      {KEY_PLAYPAUSE, false, false},
      {KEY_MICMUTE, false, false},
      {BTN_LEFT, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isWritingKey(c.code), c.writing) << "evdev " << c.code;
    EXPECT_EQ(mayCarryCharacters(c.code), c.mayCarry) << "evdev " << c.code;
  }
}

}  // namespace
}  // namespace input::common

#include "input/gnome/keymap_keysyms.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <memory>
#include <string>

#include "input/common/xkb.h"

namespace input::gnome {
namespace {

// A layout's keymap in the text form mutter hands to its clients.
std::string keymapText(const char* layout) {
  const common::XkbContext context = common::quietXkbContext();
  const xkb_rule_names names{
      .rules = nullptr, .model = nullptr, .layout = layout, .variant = nullptr, .options = nullptr};
  const common::XkbKeymap keymap(
      xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
  const std::unique_ptr<char, decltype(&free)> text(
      xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1), &free);
  return text ? text.get() : "";
}

struct Case {
  const char* layout;
  xkb_keysym_t keysym;
  bool typable;
};

TEST(KeymapKeysymsTest, HoldsWhatSomeLevelOfSomeKeyCarries) {
  const Case cases[] = {
      {"us", XKB_KEY_a, true},
      {"us", XKB_KEY_A, true},  // the Shift level
      {"us", XKB_KEY_Return, true},
      {"us", XKB_KEY_asciicircum, true},
      {"us", XKB_KEY_udiaeresis, false},
      {"de", XKB_KEY_udiaeresis, true},
      {"de", XKB_KEY_EuroSign, true},  // the AltGr level
      {"de", XKB_KEY_dead_circumflex, true},
      // Only a dead key types ^ there: the keysym itself is on no key.
      {"de", XKB_KEY_asciicircum, false},
      {"de", XKB_KEY_eacute, false},
      {"de", 0x0101F600, false},  // U+1F600, an emoji
  };
  for (const Case& c : cases) {
    const auto keysyms = keysymsOf(keymapText(c.layout));
    ASSERT_TRUE(keysyms) << c.layout;
    EXPECT_EQ(keysyms->contains(c.keysym), c.typable) << c.layout << " " << std::hex << c.keysym;
  }
}

TEST(KeymapKeysymsTest, ABrokenKeymapGivesNone) {
  EXPECT_FALSE(keysymsOf("xkb_keymap { this is not a keymap"));
  EXPECT_FALSE(keysymsOf(""));
}

}  // namespace
}  // namespace input::gnome

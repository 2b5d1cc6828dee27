#include "input/wlroots/wlroots_keymaps.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>

namespace input::wlroots {
namespace {

// What a receiver makes of a keymap: it compiles the text and reads each
// key's keysym and text with no modifier set.
class Receiver {
 public:
  explicit Receiver(const std::string& keymap)
      : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS), &xkb_context_unref),
        keymap_(xkb_keymap_new_from_string(context_.get(), keymap.c_str(),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS),
                &xkb_keymap_unref),
        state_(keymap_ ? xkb_state_new(keymap_.get()) : nullptr, &xkb_state_unref) {}

  bool compiled() const { return state_ != nullptr; }
  xkb_keysym_t keysym(std::uint32_t evdevCode) const {
    return xkb_state_key_get_one_sym(state_.get(), evdevCode + 8);
  }
  std::string text(std::uint32_t evdevCode) const {
    char buffer[64] = {};
    xkb_state_key_get_utf8(state_.get(), evdevCode + 8, buffer, sizeof buffer);
    return buffer;
  }

 private:
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context_;
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap_;
  std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state_;
};

TEST(TextKeymap, EveryKeyTypesItsOwnCharacterWithoutModifiers) {
  const std::u32string characters = U"aA!~ é€中😀\u0301\t\n\\\"'{}";
  const std::string keymap = textKeymap(characters);
  const Receiver receiver(keymap);
  ASSERT_TRUE(receiver.compiled()) << keymap;
  const std::vector<std::string> expected{"a",      "A",  "!",  "~",  " ",  "é", "€", "中", "😀",
                                          "\u0301", "\t", "\r", "\\", "\"", "'", "{", "}"};
  ASSERT_EQ(expected.size(), characters.size());
  for (std::size_t i = 0; i < characters.size(); ++i) {
    EXPECT_EQ(receiver.text(static_cast<std::uint32_t>(i + 1)), expected[i]) << "key " << i + 1;
  }
  EXPECT_EQ(receiver.keysym(12), XKB_KEY_Return) << "a line feed types Return";
  EXPECT_EQ(receiver.keysym(characters.size() + 1), XKB_KEY_NoSymbol) << "no key beyond the text";
}

TEST(TextKeymap, TheLargestKeymapStillCompiles) {
  std::u32string characters;
  for (char32_t c = 0x4E00; characters.size() < kMaxTextKeys; ++c) {
    characters += c;
  }
  const Receiver receiver(textKeymap(characters));
  ASSERT_TRUE(receiver.compiled());
  EXPECT_EQ(receiver.keysym(kMaxTextKeys), 0x01000000U + characters.back());
}

TEST(KeysymFor, ClassicKeysymsWhereTheyExistElseUnicode) {
  EXPECT_EQ(keysymFor(U'a'), XKB_KEY_a);
  EXPECT_EQ(keysymFor(U'é'), XKB_KEY_eacute);
  EXPECT_EQ(keysymFor(U'€'), XKB_KEY_EuroSign);
  EXPECT_EQ(keysymFor(U'\t'), XKB_KEY_Tab);
  EXPECT_EQ(keysymFor(U'\n'), XKB_KEY_Return);
  EXPECT_EQ(keysymFor(U'😀'), 0x0101F600U);
}

TEST(ModifierMasks, TheHostsFlagsBecomeTheKeymapsRealModifiers) {
  const std::optional<ModifierMasks> masks = modifierMasks(defaultKeymap());
  ASSERT_TRUE(masks.has_value());
  EXPECT_EQ(masks->maskOf(kFlagShift), 1U << 0);
  EXPECT_EQ(masks->maskOf(kFlagControl), 1U << 2);
  EXPECT_EQ(masks->maskOf(kFlagAlternate), 1U << 3);
  EXPECT_EQ(masks->maskOf(kFlagCommand), 1U << 6);
  EXPECT_EQ(masks->maskOf(kFlagShift | kFlagCommand | 0x1), (1U << 0) | (1U << 6));
  EXPECT_FALSE(modifierMasks("not a keymap").has_value());
}

TEST(KeymapFile, HoldsTheTextAndTheNulTheCompositorReadsUpTo) {
  const std::string keymap = textKeymap(U"x");
  const int fd = keymapFile(keymap);
  ASSERT_GE(fd, 0);
  std::string read(keymap.size() + 8, '?');
  const ssize_t n = pread(fd, read.data(), read.size(), 0);
  close(fd);
  ASSERT_EQ(n, static_cast<ssize_t>(keymap.size() + 1));
  read.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(read, keymap + '\0');
}

}  // namespace
}  // namespace input::wlroots

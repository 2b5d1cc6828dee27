#include "input/wlroots/wlroots_keymaps.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <string>
#include <vector>

#include "input/wlroots/text_receiver.h"

namespace input::wlroots {
namespace {

TEST(TextKeymap, EachKeyTypesItsCharactersPlainAndWithShift) {
  const std::vector<TextKeyLevels> keys{{KEY_A, U'a', U'A'},  {KEY_Q, U'é', U'€'},
                                        {KEY_W, U'中', U'😀'}, {KEY_E, U'\u0301', 0},
                                        {KEY_R, 0, U'\\'},    {KEY_T, U'"', U'{'}};
  const std::string keymap = textKeymap(keys);
  const TextReceiver receiver(keymap);
  ASSERT_TRUE(receiver.compiled()) << keymap;
  const struct {
    std::uint16_t code;
    bool shifted;
    std::string text;
  } cases[] = {
      {KEY_A, false, "a"},      {KEY_A, true, "A"},       {KEY_Q, false, "é"},
      {KEY_Q, true, "€"},       {KEY_W, false, "中"},     {KEY_W, true, "😀"},
      {KEY_E, false, "\u0301"}, {KEY_E, true, ""},        {KEY_R, false, ""},
      {KEY_R, true, "\\"},      {KEY_T, true, "{"},       {KEY_SPACE, false, " "},
      {KEY_ENTER, false, "\r"}, {KEY_TAB, false, "\t"},   {KEY_BACKSPACE, false, "\b"},
      {KEY_Y, false, ""},       {KEY_ESC, false, "\x1b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(receiver.text(c.code, c.shifted), c.text)
        << "code " << c.code << (c.shifted ? " with Shift" : "");
  }
  EXPECT_EQ(receiver.keysym(KEY_ENTER, false), XKB_KEY_Return) << "a line feed types Return";
  EXPECT_EQ(receiver.keysym(KEY_W, true), 0x0101F600U);
}

TEST(TextKeymap, EveryLevelOfEveryCharacterKeyCompiles) {
  TextKeys full;
  std::u32string chunk;
  for (char32_t c = 0x4E00; chunk.size() < TextKeys::kLevels; ++c) {
    chunk += c;
  }
  full.prepare(chunk);
  const TextReceiver receiver(textKeymap(full.keys()));
  ASSERT_TRUE(receiver.compiled());
  for (char32_t c : chunk) {
    const TextKey key = full.keyOf(c);
    ASSERT_NE(key.code, 0);
    EXPECT_EQ(receiver.keysym(key.code, key.shifted), 0x01000000U + c);
  }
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
  const std::vector<TextKeyLevels> keys{{KEY_X, U'x', U'X'}};
  const std::string keymap = textKeymap(keys);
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

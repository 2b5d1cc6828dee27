#include "input/wlroots/wlroots_text_keys.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <string>

#include "input/wlroots/text_receiver.h"
#include "input/wlroots/wlroots_keymaps.h"

namespace input::wlroots {
namespace {

// The keys that Chromium (KeyboardEvent.code), GTK and Qt read as writing
// keys: the alphanumeric block between Escape's row and the space bar, but
// not Backspace, Tab, Caps Lock, Enter or the modifiers in it.
bool isWritingKey(std::uint16_t code) {
  return (code >= KEY_1 && code <= KEY_EQUAL) || (code >= KEY_Q && code <= KEY_RIGHTBRACE) ||
         (code >= KEY_A && code <= KEY_GRAVE) || (code >= KEY_BACKSLASH && code <= KEY_SLASH) ||
         code == KEY_102ND;
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

TEST(TextKeys, AsciiAndControlKeysTypeWhereAUsKeyboardHasThemWithoutAChange) {
  const struct {
    char32_t character;
    TextKey key;
  } cases[] = {
      {U'a', {KEY_A, false}},     {U'A', {KEY_A, true}},           {U'1', {KEY_1, false}},
      {U'+', {KEY_EQUAL, true}},  {U':', {KEY_SEMICOLON, true}},   {U'|', {KEY_BACKSLASH, true}},
      {U'^', {KEY_6, true}},      {U'@', {KEY_2, true}},           {U'#', {KEY_3, true}},
      {U'~', {KEY_GRAVE, true}},  {U'?', {KEY_SLASH, true}},       {U'"', {KEY_APOSTROPHE, true}},
      {U' ', {KEY_SPACE, false}}, {U'\n', {KEY_ENTER, false}},     {U'\r', {KEY_ENTER, false}},
      {U'\t', {KEY_TAB, false}},  {U'\b', {KEY_BACKSPACE, false}}, {U'\x7f', {KEY_DELETE, false}},
  };
  TextKeys keys;
  std::u32string all;
  for (const auto& c : cases) {
    all += c.character;
  }
  EXPECT_FALSE(keys.prepare(all)) << "ASCII needs no keymap of its own";
  for (const auto& c : cases) {
    EXPECT_EQ(keys.keyOf(c.character), c.key) << "U+" << std::hex << +c.character;
  }
}

TEST(TextKeys, TheFirstCharacterOutsideAsciiTakesTheSpareKeyAndLeavesAsciiInPlace) {
  TextKeys keys;
  EXPECT_TRUE(keys.prepare(U"café"));
  EXPECT_EQ(keys.keyOf(U'é'), (TextKey{KEY_102ND, false}));
  EXPECT_EQ(keys.keyOf(U'e'), (TextKey{KEY_E, false}));
  EXPECT_FALSE(keys.prepare(U"é e")) << "keys in place are reused";
  EXPECT_EQ(keys.keyOf(U'x'), (TextKey{KEY_X, false}));
  EXPECT_EQ(keys.keyOf(U'日').code, 0) << "a character never prepared has no key";
}

TEST(TextKeys, ACharacterInUseKeepsItsKeyWhileOthersComeAndGo) {
  TextKeys keys;
  keys.prepare(U"é");
  const TextKey kept = keys.keyOf(U'é');
  char32_t next = 0x4E00;
  for (int chunk = 0; chunk < 12; ++chunk) {
    std::u32string text = U"é";
    for (int i = 0; i < 19; ++i) {
      text += next++;
    }
    EXPECT_TRUE(keys.prepare(text));
    EXPECT_EQ(keys.keyOf(U'é'), kept) << "chunk " << chunk;
    for (char32_t c : text) {
      EXPECT_NE(keys.keyOf(c).code, 0);
    }
  }
  EXPECT_EQ(keys.keyOf(U'\u4E00').code, 0) << "the characters read longest ago made room";
}

// Mixed text as a dictation gives it: ASCII words, accented Latin, CJK,
// emoji, a combining accent, line feeds and tabs, with more distinct
// characters than one keymap holds.
std::u32string mixedText() {
  const std::u32string words[] = {
      U"typing", U"Straße", U"niño", U"café", U"e\u0301", U"+:|^@#$%&*()_{}\"<>?~!", U"😀", U"🚀",
      U"\n",     U"\t",     U"über", U"ÄÖÜ",  U"→✓"};
  std::u32string text;
  char32_t cjk = 0x4E00;
  for (int i = 0; text.size() < 6000; ++i) {
    text += words[static_cast<std::size_t>(i * 7 % 13)];
    text += U' ';
    if (i % 3 == 0) {
      text += cjk + static_cast<char32_t>(i % 150);  // 150 distinct ideographs
    }
  }
  return text;
}

TEST(TextKeys, EveryChunkTypesExactlyOnWritingKeysThroughTheKeymapsSent) {
  const std::u32string text = mixedText();
  TextKeys keys;
  TextReceiver receiver(textKeymap(keys.keys()));
  std::size_t keymaps = 0;
  for (std::size_t start = 0; start < text.size(); start += 20) {
    const std::u32string_view chunk = std::u32string_view(text).substr(start, 20);
    bool missing = false;
    for (char32_t c : chunk) {
      missing = missing || keys.keyOf(c).code == 0;
    }
    ASSERT_EQ(keys.prepare(chunk), missing) << "a new keymap exactly when a character lacks a key";
    if (missing) {
      receiver = TextReceiver(textKeymap(keys.keys()));
      ++keymaps;
    }
    ASSERT_TRUE(receiver.compiled());
    for (char32_t c : chunk) {
      const TextKey key = keys.keyOf(c);
      const bool own = ownKeyOf(c).has_value();
      ASSERT_TRUE(own ? !key.shifted : isWritingKey(key.code))
          << "U+" << std::hex << +c << " on code " << std::dec << key.code;
      ASSERT_EQ(receiver.text(key.code, key.shifted), c == U'\n' ? "\r" : utf8(c))
          << "U+" << std::hex << +c << " at " << std::dec << start;
    }
  }
  EXPECT_GT(keymaps, 1U) << "the text needs more characters than one keymap holds";
}

}  // namespace
}  // namespace input::wlroots

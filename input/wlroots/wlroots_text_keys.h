// Which key types which character under the keymaps the virtual keyboard
// types text with. Receivers such as Chromium take the physical key from the
// evdev code whatever its keysym says, so characters only ever go on the
// keys of the main alphanumeric block (at their plain or Shift level), and
// space, line feed, tab and the like on their own keys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace input::wlroots {

// The evdev codes that carry characters: the digit row, the three letter
// rows with their punctuation, the key left of Backspace's row end (\) and
// the extra key beside left Shift of ISO keyboards.
std::span<const std::uint16_t> characterKeyCodes();

// The key that types a character of its own, whose keysym names it (space,
// Return, Tab, BackSpace, Escape, Delete), or none for any other character.
std::optional<std::uint16_t> ownKeyOf(char32_t character);

// Where a character is typed: an evdev code, with Shift held or not.
struct TextKey {
  std::uint16_t code = 0;
  bool shifted = false;

  bool operator==(const TextKey&) const = default;
};

// A key of a text keymap: the characters at its plain and Shift levels
// (U+0000 for an empty level).
struct TextKeyLevels {
  std::uint16_t code = 0;
  char32_t plain = 0;
  char32_t shifted = 0;
};

// The character keys' levels and what each holds, starting from US ASCII at
// its usual place; a character missing from the keys takes the level used
// least recently by the chunks typed before.
class TextKeys {
 public:
  TextKeys();

  // Makes every character of `chunk` typeable at once (at most
  // kLevels characters that have no key of their own); true when the keys
  // changed, and so a new keymap has to be sent before the chunk.
  bool prepare(std::u32string_view chunk);
  // The key of a character that `prepare` made typeable; code 0 for one it
  // did not.
  TextKey keyOf(char32_t character) const;
  // Every character key with its levels, in code order.
  std::span<const TextKeyLevels> keys() const { return keys_; }

  static constexpr std::size_t kKeys = 48;
  static constexpr std::size_t kLevels = 2 * kKeys;

 private:
  std::optional<std::size_t> levelOf(char32_t character) const;
  std::size_t levelToReplace(char32_t character, std::span<const bool> needed) const;
  char32_t& at(std::size_t level);

  std::array<TextKeyLevels, kKeys> keys_;
  std::array<std::uint64_t, kLevels> lastUse_{};  // chunk number; 0 for never
  std::uint64_t chunks_ = 0;
};

}  // namespace input::wlroots

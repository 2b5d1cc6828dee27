#include "input/wlroots/wlroots_text_keys.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <tuple>

#include "input/wlroots/wlroots_keymaps.h"

namespace input::wlroots {
namespace {

// The character keys as a US keyboard labels them. ASCII starts, and comes
// back when it can, at these places, so that receivers which look at the
// physical key (KeyboardEvent.code, key codes for shortcuts) see the key a
// US keyboard would have used.
constexpr std::array<TextKeyLevels, TextKeys::kKeys> kUsKeys{{
    {KEY_1, U'1', U'!'},          {KEY_2, U'2', U'@'},           {KEY_3, U'3', U'#'},
    {KEY_4, U'4', U'$'},          {KEY_5, U'5', U'%'},           {KEY_6, U'6', U'^'},
    {KEY_7, U'7', U'&'},          {KEY_8, U'8', U'*'},           {KEY_9, U'9', U'('},
    {KEY_0, U'0', U')'},          {KEY_MINUS, U'-', U'_'},       {KEY_EQUAL, U'=', U'+'},
    {KEY_Q, U'q', U'Q'},          {KEY_W, U'w', U'W'},           {KEY_E, U'e', U'E'},
    {KEY_R, U'r', U'R'},          {KEY_T, U't', U'T'},           {KEY_Y, U'y', U'Y'},
    {KEY_U, U'u', U'U'},          {KEY_I, U'i', U'I'},           {KEY_O, U'o', U'O'},
    {KEY_P, U'p', U'P'},          {KEY_LEFTBRACE, U'[', U'{'},   {KEY_RIGHTBRACE, U']', U'}'},
    {KEY_A, U'a', U'A'},          {KEY_S, U's', U'S'},           {KEY_D, U'd', U'D'},
    {KEY_F, U'f', U'F'},          {KEY_G, U'g', U'G'},           {KEY_H, U'h', U'H'},
    {KEY_J, U'j', U'J'},          {KEY_K, U'k', U'K'},           {KEY_L, U'l', U'L'},
    {KEY_SEMICOLON, U';', U':'},  {KEY_APOSTROPHE, U'\'', U'"'}, {KEY_GRAVE, U'`', U'~'},
    {KEY_BACKSLASH, U'\\', U'|'}, {KEY_Z, U'z', U'Z'},           {KEY_X, U'x', U'X'},
    {KEY_C, U'c', U'C'},          {KEY_V, U'v', U'V'},           {KEY_B, U'b', U'B'},
    {KEY_N, U'n', U'N'},          {KEY_M, U'm', U'M'},           {KEY_COMMA, U',', U'<'},
    {KEY_DOT, U'.', U'>'},        {KEY_SLASH, U'/', U'?'},       {KEY_102ND, 0, 0},
}};

constexpr std::array<std::uint16_t, TextKeys::kKeys> kCodes = [] {
  std::array<std::uint16_t, TextKeys::kKeys> codes{};
  for (std::size_t i = 0; i < codes.size(); ++i) {
    codes[i] = kUsKeys[i].code;
  }
  return codes;
}();

// Level i is key i / 2, plain when i is even, with Shift when odd.
std::optional<std::size_t> usLevelOf(char32_t character) {
  for (std::size_t key = 0; key < kUsKeys.size(); ++key) {
    if (kUsKeys[key].plain == character) {
      return 2 * key;
    }
    if (kUsKeys[key].shifted == character) {
      return 2 * key + 1;
    }
  }
  return std::nullopt;
}

}  // namespace

std::span<const std::uint16_t> characterKeyCodes() { return kCodes; }

std::optional<std::uint16_t> ownKeyOf(char32_t character) {
  switch (keysymFor(character)) {
    case XKB_KEY_space:
      return KEY_SPACE;
    case XKB_KEY_Return:
      return KEY_ENTER;
    case XKB_KEY_Tab:
      return KEY_TAB;
    case XKB_KEY_BackSpace:
      return KEY_BACKSPACE;
    case XKB_KEY_Escape:
      return KEY_ESC;
    case XKB_KEY_Delete:
      return KEY_DELETE;
    default:
      return std::nullopt;
  }
}

TextKeys::TextKeys() : keys_(kUsKeys) {}

char32_t& TextKeys::at(std::size_t level) {
  TextKeyLevels& key = keys_[level / 2];
  return level % 2 == 0 ? key.plain : key.shifted;
}

std::optional<std::size_t> TextKeys::levelOf(char32_t character) const {
  for (std::size_t key = 0; key < keys_.size(); ++key) {
    if (keys_[key].plain == character) {
      return 2 * key;
    }
    if (keys_[key].shifted == character) {
      return 2 * key + 1;
    }
  }
  return std::nullopt;
}

// The level read longest ago that this chunk does not need; among equals,
// the character's US place, then an empty level, then a plain one (which
// types without Shift).
std::size_t TextKeys::levelToReplace(char32_t character, std::span<const bool> needed) const {
  const std::optional<std::size_t> home = usLevelOf(character);
  std::size_t best = kLevels;
  auto rank = [&](std::size_t level) {
    const TextKeyLevels& key = keys_[level / 2];
    const char32_t held = level % 2 == 0 ? key.plain : key.shifted;
    return std::make_tuple(lastUse_[level], home != level, held != 0, level % 2, level);
  };
  for (std::size_t level = 0; level < kLevels; ++level) {
    if (!needed[level] && (best == kLevels || rank(level) < rank(best))) {
      best = level;
    }
  }
  return best;
}

bool TextKeys::prepare(std::u32string_view chunk) {
  ++chunks_;
  std::array<bool, kLevels> needed{};
  std::u32string missing;
  for (char32_t c : chunk) {
    if (c == 0 || ownKeyOf(c)) {
      continue;
    }
    if (const std::optional<std::size_t> level = levelOf(c)) {
      needed[*level] = true;
    } else if (missing.find(c) == std::u32string::npos) {
      missing += c;
    }
  }
  for (char32_t c : missing) {
    const std::size_t level = levelToReplace(c, needed);
    if (level == kLevels) {
      break;  // more distinct characters than levels: the rest stay keyless
    }
    at(level) = c;
    needed[level] = true;
  }
  for (std::size_t level = 0; level < kLevels; ++level) {
    lastUse_[level] = needed[level] ? chunks_ : lastUse_[level];
  }
  return !missing.empty();
}

TextKey TextKeys::keyOf(char32_t character) const {
  if (const std::optional<std::uint16_t> own = ownKeyOf(character)) {
    return {*own, false};
  }
  const std::optional<std::size_t> level = character != 0 ? levelOf(character) : std::nullopt;
  if (!level) {
    return {};
  }
  return {keys_[*level / 2].code, *level % 2 == 1};
}

}  // namespace input::wlroots

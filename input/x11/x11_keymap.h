// The server's live keyboard mapping, read through XKB: which key and which
// modifiers type a key symbol in the current group.
#pragma once

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "input/x11/x11_spare_keys.h"

namespace input::x11 {

// A key to press with the real modifiers (a mask of ShiftMask ... Mod5Mask)
// to hold around it.
struct KeyStroke {
  std::uint8_t keyCode = 0;
  unsigned modifiers = 0;
};

// A key type of the keymap with four levels picked by Shift and one other
// real modifier (the third level's), ignoring Caps Lock: what XKB calls
// FOUR_LEVEL. `modifiers[level]` is the real modifier mask that picks level.
struct FourLevelType {
  int index = 0;
  std::array<unsigned, 4> modifiers{};
};

class LiveKeymap {
 public:
  explicit LiveKeymap(Display* display);
  ~LiveKeymap();
  LiveKeymap(const LiveKeymap&) = delete;
  LiveKeymap& operator=(const LiveKeymap&) = delete;

  // Reads the mapping anew; key codes in `skip` (the spare pool) are left out.
  void reload(const std::vector<std::uint8_t>& skip);

  // How to type `symbol` in `group` while `activeModifiers` (held or
  // locked) are in effect, with as few extra modifiers as possible; none
  // when no key does it, or only with a modifier that cannot be released.
  std::optional<KeyStroke> strokeFor(KeySymbol symbol, int group, unsigned activeModifiers) const;

  // A key that sets real modifier `index` (0 Shift ... 7 Mod5) while held,
  // or 0 when the keymap has none; Lock is never offered.
  std::uint8_t modifierKey(int index) const { return modifierKeys_.at(index); }

  // The real modifier that `keyCode` sets in the modifier map, or -1.
  int modifierOf(std::uint8_t keyCode) const;

  // The keymap's four-level type, when it has one whose modifiers all have
  // a key to press.
  std::optional<FourLevelType> fourLevelType() const;

  // Key codes that carry no symbol at all, other than 8, which some
  // clients never read.
  std::vector<std::uint8_t> emptyKeyCodes() const;

 private:
  struct Location {
    std::uint8_t keyCode = 0;
    std::uint8_t group = 0;
    std::uint8_t level = 0;
  };

  void indexSymbols(const std::vector<std::uint8_t>& skip);
  void findModifierKeys();
  std::optional<unsigned> modifiersFor(const Location& at, unsigned active) const;

  Display* display_;
  XkbDescPtr xkb_ = nullptr;
  // One index per keyboard group: symbol to the keys that type it there.
  std::array<std::unordered_map<KeySymbol, std::vector<Location>>, XkbNumKbdGroups> bySymbol_;
  std::array<std::uint8_t, 8> modifierKeys_{};
  std::array<std::vector<std::uint8_t>, 8> modifierMap_;
};

}  // namespace input::x11

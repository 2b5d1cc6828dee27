// Which key, with which modifier keys, types a character under the
// compositor's keyboard layout.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "input/common/xkb.h"

namespace input::kde {

// One key press that types a character: the modifier keys to hold around it
// (in press order) and the key itself, all as evdev codes.
struct KeyStroke {
  std::vector<std::uint16_t> modifiers;
  std::uint16_t key = 0;
};

class Keymap {
 public:
  // The keymap in XKB text form, as the compositor hands it to clients;
  // null when it does not compile.
  static std::unique_ptr<Keymap> fromText(std::string_view text);
  // A keymap compiled from RMLVO names (for tests and tools).
  static std::unique_ptr<Keymap> fromNames(const char* layout, const char* variant);

  ~Keymap();
  Keymap(const Keymap&) = delete;
  Keymap& operator=(const Keymap&) = delete;

  // How to type `codePoint` in layout `group`, or nothing when no key of
  // that layout produces exactly it. Dead keys and the keypad are never
  // used; a line feed is Return and a tab is Tab.
  std::optional<KeyStroke> strokeFor(char32_t codePoint, xkb_layout_index_t group);

  xkb_layout_index_t layoutCount() const;

 private:
  explicit Keymap(xkb_keymap* keymap);
  void build(xkb_layout_index_t group);
  void addStrokes(xkb_layout_index_t group, const std::vector<xkb_keycode_t>& held, bool writing,
                  std::unordered_map<char32_t, KeyStroke>& table) const;

  common::XkbKeymap keymap_;
  // Per layout: every character that layout can type, found once.
  std::unordered_map<xkb_layout_index_t, std::unordered_map<char32_t, KeyStroke>> strokes_;
};

}  // namespace input::kde

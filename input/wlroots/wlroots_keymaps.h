// The keymaps the virtual keyboard works with: the user's own layout for
// named keys, and small keymaps of our own that type any character exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "input/event_services.h"
#include "input/wlroots/wlroots_text_keys.h"

namespace input::wlroots {

// The keysym a character is typed as: the classic keysym where one exists,
// else the Unicode keysym; a line feed types Return.
std::uint32_t keysymFor(char32_t character);

// A keymap in which each of `keys` types its plain character with no
// modifier and its other one with Shift, and the keys of ownKeyOf type their
// own characters; no other key types anything.
std::string textKeymap(std::span<const TextKeyLevels> keys);

// The mask of Shift under a text keymap: the first of XKB's real modifiers.
inline constexpr std::uint32_t kTextShiftMask = 1U << 0;

// The keymap xkbcommon builds from its default rules, layout and options
// (XKB_DEFAULT_LAYOUT and friends, else us), as keymap text; empty when
// none can be built.
std::string defaultKeymap();

// The modifier mask a keymap gives the host's flags (Shift, Control, Alt as
// Mod1, Meta as Mod4); none when the text is no keymap.
struct ModifierMasks {
  std::uint32_t shift = 0;
  std::uint32_t control = 0;
  std::uint32_t alt = 0;
  std::uint32_t meta = 0;

  std::uint32_t maskOf(EventFlags flags) const;
};
std::optional<ModifierMasks> modifierMasks(const std::string& keymap);

// A sealed memory file holding the keymap text and its terminating NUL, as
// the keymap request passes it; -1 on failure. The caller closes it.
int keymapFile(const std::string& keymap);

}  // namespace input::wlroots

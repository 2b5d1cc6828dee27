// The physical keys and buttons behind the injector's key codes and buttons,
// as Linux evdev numbers them. X servers number the same keys from 8 on
// (evdev code + 8); Wayland virtual keyboards take the evdev code itself.
#pragma once

#include <cstdint>
#include <optional>

#include "input/event_services.h"

namespace input::common {

// The evdev code of the ANSI-keyboard key that `virtualKey` names, or none
// for a code that names no key of the table. The result does not depend on
// the layout: "z" is the key right of left Shift, whatever it types.
std::optional<std::uint16_t> evdevKeyCode(std::uint16_t virtualKey);

// The evdev codes of the left modifier keys pressed for modifier flags.
inline constexpr std::uint16_t kEvdevLeftShift = 42;
inline constexpr std::uint16_t kEvdevLeftControl = 29;
inline constexpr std::uint16_t kEvdevLeftAlt = 56;
inline constexpr std::uint16_t kEvdevLeftMeta = 125;

// The evdev codes of the pointer buttons (BTN_LEFT, BTN_RIGHT, BTN_MIDDLE).
inline constexpr std::uint32_t kEvdevButtonLeft = 0x110;
inline constexpr std::uint32_t kEvdevButtonRight = 0x111;
inline constexpr std::uint32_t kEvdevButtonMiddle = 0x112;

std::uint32_t evdevButton(MouseButton button);

// Whether the key types characters on a keyboard: the digit row, the letter
// rows with their punctuation, and the extra keys of ISO and Japanese
// keyboards there (102nd, Ro, Yen). Toolkits take Escape, Backspace, Tab,
// Enter, the modifiers, function, keypad and navigation keys for what they
// are, whatever a keymap binds to them.
bool isWritingKey(std::uint16_t evdevCode);

// Whether a character may be bound to a key that a keymap leaves empty:
// a writing key, or one that no toolkit names, never one that Chromium
// (KeyboardEvent.code) or a desktop reads as a function, keypad, editing,
// navigation, input method, media, browser or system key.
bool mayCarryCharacters(std::uint16_t evdevCode);

}  // namespace input::common

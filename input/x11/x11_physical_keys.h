// The physical keys behind the injector's virtual key codes.
#pragma once

#include <cstdint>
#include <optional>

namespace input::x11 {

// The X key code of the ANSI-keyboard key that `virtualKey` names (the
// Linux evdev code plus 8, as every evdev-based X server numbers keys), or
// none for a code that names no key of the table. The result does not depend
// on the layout: "z" is the key right of left Shift, whatever it types.
std::optional<std::uint8_t> physicalKeyCode(std::uint16_t virtualKey);

// The X key codes of the left modifier keys pressed for modifier flags.
inline constexpr std::uint8_t kLeftShiftKeyCode = 42 + 8;
inline constexpr std::uint8_t kLeftControlKeyCode = 29 + 8;
inline constexpr std::uint8_t kLeftAltKeyCode = 56 + 8;
inline constexpr std::uint8_t kLeftSuperKeyCode = 125 + 8;

}  // namespace input::x11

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

}  // namespace input::common

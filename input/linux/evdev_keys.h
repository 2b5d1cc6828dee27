// Linux evdev codes of the host's virtual keys and of the pointer buttons,
// shared by the Linux backends.
#pragma once

#include <cstdint>
#include <optional>

#include "input/event_services.h"

namespace input::common {

inline constexpr std::uint16_t kEvdevLeftShift = 42;
inline constexpr std::uint16_t kEvdevLeftControl = 29;
inline constexpr std::uint16_t kEvdevLeftAlt = 56;
inline constexpr std::uint16_t kEvdevLeftMeta = 125;

inline constexpr std::uint32_t kEvdevButtonLeft = 0x110;
inline constexpr std::uint32_t kEvdevButtonRight = 0x111;
inline constexpr std::uint32_t kEvdevButtonMiddle = 0x112;

// The evdev code of one of the 73 virtual keys, or nothing for another code.
std::optional<std::uint16_t> evdevKeyCode(std::uint16_t virtualKey);

// The evdev button code (BTN_LEFT, BTN_RIGHT, BTN_MIDDLE) of a button.
std::uint32_t evdevButton(MouseButton button);

}  // namespace input::common

#include "input/x11/x11_modifiers.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>

#include <array>
#include <utility>

#include "input/common/evdev_keys.h"

namespace input::x11 {

std::vector<std::uint8_t> pressModifiers(Display* display, const LiveKeymap& keymap,
                                         EventFlags flags) {
  // X numbers keys from 8, evdev from 0.
  static constexpr std::array<std::pair<EventFlags, std::uint8_t>, 4> kKeys{{
      {kFlagShift, common::kEvdevLeftShift + 8},
      {kFlagControl, common::kEvdevLeftControl + 8},
      {kFlagAlternate, common::kEvdevLeftAlt + 8},
      {kFlagCommand, common::kEvdevLeftMeta + 8},
  }};
  std::vector<std::uint8_t> pressed;
  if ((flags & (kFlagShift | kFlagControl | kFlagAlternate | kFlagCommand)) == 0) {
    return pressed;
  }
  XkbStateRec state{};
  XkbGetState(display, XkbUseCoreKbd, &state);
  for (const auto& [flag, keyCode] : kKeys) {
    if ((flags & flag) == 0) {
      continue;
    }
    const int modifier = keymap.modifierOf(keyCode);
    if (modifier >= 0 && (state.base_mods & (1U << modifier)) != 0) {
      continue;
    }
    XTestFakeKeyEvent(display, keyCode, True, 0);
    pressed.push_back(keyCode);
  }
  return pressed;
}

void releaseModifiers(Display* display, const std::vector<std::uint8_t>& keys) {
  for (std::size_t i = keys.size(); i-- > 0;) {
    XTestFakeKeyEvent(display, keys[i], False, 0);
  }
}

}  // namespace input::x11

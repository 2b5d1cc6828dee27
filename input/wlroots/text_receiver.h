// What a receiver makes of a text keymap, for the tests: it compiles the
// keymap text and reads a key's keysym and text with Shift held or not.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>

#include "input/wlroots/wlroots_keymaps.h"

namespace input::wlroots {

class TextReceiver {
 public:
  explicit TextReceiver(const std::string& keymap)
      : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS), &xkb_context_unref),
        keymap_(xkb_keymap_new_from_string(context_.get(), keymap.c_str(),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS),
                &xkb_keymap_unref),
        state_(keymap_ ? xkb_state_new(keymap_.get()) : nullptr, &xkb_state_unref) {}

  bool compiled() const { return state_ != nullptr; }
  // The keysym of the key with this evdev code, as the virtual keyboard's
  // modifiers leave it: Shift (kTextShiftMask) or nothing.
  xkb_keysym_t keysym(std::uint32_t evdevCode, bool shifted) const {
    press(shifted);
    return xkb_state_key_get_one_sym(state_.get(), evdevCode + 8);
  }
  std::string text(std::uint32_t evdevCode, bool shifted) const {
    press(shifted);
    char buffer[64] = {};
    xkb_state_key_get_utf8(state_.get(), evdevCode + 8, buffer, sizeof buffer);
    return buffer;
  }

 private:
  void press(bool shifted) const {
    xkb_state_update_mask(state_.get(), shifted ? kTextShiftMask : 0, 0, 0, 0, 0, 0);
  }

  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context_;
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap_;
  std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state_;
};

}  // namespace input::wlroots

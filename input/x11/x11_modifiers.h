// Modifier flags held around one synthetic event.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

#include "input/event_services.h"
#include "input/x11/x11_keymap.h"

namespace input::x11 {

// Presses the left Shift, Control, Alt and Super keys that `flags` ask for,
// except those whose modifier is already held (by the user, or by a key the
// host holds), so that releasing them afterwards never lifts someone else's
// key. Returns the keys it pressed, in order.
std::vector<std::uint8_t> pressModifiers(Display* display, const LiveKeymap& keymap,
                                         EventFlags flags);

// Releases the keys that pressModifiers pressed, last first.
void releaseModifiers(Display* display, const std::vector<std::uint8_t>& keys);

}  // namespace input::x11

// The X11 backend of tuvane-input: XTEST posts the events, RandR says where
// the main display is, XKB says which keys type which characters.
#pragma once

#include <memory>

#include "input/event_services.h"

namespace input::x11 {

// Event services on the display that $DISPLAY names (an X server or
// XWayland), or null, silently, when none can be opened.
std::unique_ptr<EventServices> makeEventServices();

}  // namespace input::x11

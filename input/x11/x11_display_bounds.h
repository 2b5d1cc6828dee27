// Where the main display lies on the X screen.
#pragma once

#include <X11/Xlib.h>

#include "input/event_services.h"

namespace input::x11 {

// The main display's rectangle in root-window coordinates: the RandR primary
// monitor, else the first active one, else the whole screen when RandR is
// absent or reports nothing active. Asks the server on every call.
Rect mainDisplayRect(Display* display);

}  // namespace input::x11

// The GNOME backend of tuvane-input: mutter's RemoteDesktop service posts
// the events, a ScreenCast stream of the primary monitor places the pointer,
// and DisplayConfig says where the primary monitor is.
#pragma once

#include <memory>

#include "input/event_services.h"

namespace input::gnome {

// Event services over the session bus's org.gnome.Mutter.RemoteDesktop, or
// null, silently and quickly, when no GNOME session answers there.
std::unique_ptr<EventServices> makeEventServices();

}  // namespace input::gnome

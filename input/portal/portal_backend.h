// The desktop portal backend of tuvane-input: xdg-desktop-portal's
// RemoteDesktop posts the events, on the monitor of a ScreenCast stream of
// the same session, once the user agreed. It serves sandboxed hosts and
// desktops whose compositor offers no way in of its own.
#pragma once

#include <memory>

#include "input/event_services.h"

namespace input::portal {

// Event services over the session bus's org.freedesktop.portal.Desktop, or
// null, silently, when no portal offers remote desktops there or the user
// refused.
std::unique_ptr<EventServices> makeEventServices();

}  // namespace input::portal

// The event services for wlroots compositors (sway, Hyprland, river, Wayfire,
// labwc): virtual keyboard and virtual pointer over libwayland-client.
#pragma once

#include <memory>

#include "input/event_services.h"

namespace input::wlroots {

// The services over the compositor that $WAYLAND_DISPLAY names, with both
// devices live; null, silently, when no compositor answers or it lacks the
// virtual keyboard or pointer.
std::unique_ptr<EventServices> makeEventServices();

}  // namespace input::wlroots

// Event services over a remote-desktop session: pointer, wheel, named keys
// with their modifiers and text as keysyms.
#pragma once

#include <memory>

#include "input/dbus/remote_input.h"
#include "input/event_services.h"

namespace input::dbus {

std::unique_ptr<EventServices> makeRemoteEventServices(std::unique_ptr<RemoteInput> session);

}  // namespace input::dbus

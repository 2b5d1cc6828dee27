// The names of mutter's services on the session bus, which the GNOME backend
// reaches through the shared session bus connection.
#pragma once

#include "input/dbus/session_bus.h"

namespace input::gnome {

inline constexpr const char* kMutterRemoteDesktop = "org.gnome.Mutter.RemoteDesktop";
inline constexpr const char* kMutterScreenCast = "org.gnome.Mutter.ScreenCast";
inline constexpr const char* kMutterDisplayConfig = "org.gnome.Mutter.DisplayConfig";

using dbus::Bus;
using dbus::Message;
using dbus::MessageReader;

}  // namespace input::gnome

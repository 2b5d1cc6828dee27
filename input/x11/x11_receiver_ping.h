// Whether the client of the focused window has read the events queued for
// it, asked through the _NET_WM_PING protocol.
#pragma once

#include <X11/Xlib.h>

#include <chrono>

namespace input::x11 {

// Sends a _NET_WM_PING to the focused top-level window, once the server has
// handled every request before it, and waits until `deadline` for the
// answer. A client answers a ping when it reads it, after every event queued
// for it before, so an answer means it has looked up each key pressed so far.
// False when no answer came in time, or the window takes no pings (xterm).
bool receiverCaughtUp(Display* display, std::chrono::steady_clock::time_point deadline);

}  // namespace input::x11

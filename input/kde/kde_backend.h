// The KDE Plasma (KWin) input backend: synthetic events through KWin's
// org_kde_kwin_fake_input Wayland interface.
#pragma once

#include <memory>

#include "input/event_services.h"

namespace input::kde {

// Event services over the Wayland display that WAYLAND_DISPLAY names, or
// null, silently, when that compositor does not grant this program the fake
// input interface (not KWin, or no installed .desktop file names this binary).
std::unique_ptr<EventServices> makeEventServices();

}  // namespace input::kde

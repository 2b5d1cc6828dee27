// Reads mutter's monitor layout from org.gnome.Mutter.DisplayConfig.
#pragma once

#include <optional>

#include "input/gnome/mutter_bus.h"
#include "input/gnome/mutter_display.h"

namespace input::gnome {

// GetCurrentState's monitors and logical monitors, or none on any error.
std::optional<DisplayState> fetchDisplayState(Bus& bus);

}  // namespace input::gnome

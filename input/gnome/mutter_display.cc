#include "input/gnome/mutter_display.h"

#include <algorithm>
#include <utility>

namespace input::gnome {
namespace {

const MonitorMode* currentMode(const DisplayState& state, const std::string& connector) {
  for (const Monitor& monitor : state.monitors) {
    if (monitor.connector != connector) {
      continue;
    }
    for (const MonitorMode& mode : monitor.modes) {
      if (mode.current) {
        return &mode;
      }
    }
  }
  return nullptr;
}

const LogicalMonitor* chosenLogicalMonitor(const DisplayState& state) {
  const auto& all = state.logicalMonitors;
  const auto primary =
      std::find_if(all.begin(), all.end(), [](const LogicalMonitor& m) { return m.primary; });
  if (primary != all.end()) {
    return &*primary;
  }
  return all.empty() ? nullptr : &all.front();
}

}  // namespace

std::optional<PrimaryMonitor> primaryMonitor(const DisplayState& state) {
  const LogicalMonitor* logical = chosenLogicalMonitor(state);
  if (logical == nullptr) {
    return std::nullopt;
  }
  for (const std::string& connector : logical->connectors) {
    const MonitorMode* mode = currentMode(state, connector);
    if (mode == nullptr) {
      continue;
    }
    double width = mode->width;
    double height = mode->height;
    // Odd transforms (90 and 270 degrees, flipped or not) turn the monitor
    // on its side.
    if (logical->transform % 2 == 1) {
      std::swap(width, height);
    }
    const double scale = logical->scale > 0 ? logical->scale : 1;
    if (state.logicalLayout) {
      width /= scale;
      height /= scale;
    }
    return PrimaryMonitor{
        .connector = connector,
        .bounds =
            Rect{static_cast<double>(logical->x), static_cast<double>(logical->y), width, height},
        .streamScale = state.logicalLayout ? scale : 1,
    };
  }
  return std::nullopt;
}

}  // namespace input::gnome

// The primary monitor as mutter's DisplayConfig describes it, reduced to
// what pointer placement needs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "input/event_services.h"

namespace input::gnome {

// One mode of a physical monitor, in device pixels.
struct MonitorMode {
  int width = 0;
  int height = 0;
  bool current = false;
};

struct Monitor {
  std::string connector;
  std::vector<MonitorMode> modes;
};

// A logical monitor: a place in the global layout shown by one or more
// physical monitors (mirrors), named by connector.
struct LogicalMonitor {
  int x = 0;
  int y = 0;
  double scale = 1;
  unsigned transform = 0;
  bool primary = false;
  std::vector<std::string> connectors;
};

// GetCurrentState's reply, as far as we read it.
struct DisplayState {
  std::vector<Monitor> monitors;
  std::vector<LogicalMonitor> logicalMonitors;
  // Layout coordinates are logical pixels (mode size divided by scale) in
  // mutter's "logical" layout mode, device pixels in its "physical" one.
  bool logicalLayout = true;
};

struct PrimaryMonitor {
  std::string connector;
  // Its rectangle in the global layout.
  Rect bounds;
  // Screen-cast stream coordinates per layout pixel: mutter divides stream
  // positions by the monitor's scale in the logical layout mode only.
  double streamScale = 1;

  bool operator==(const PrimaryMonitor& other) const {
    return connector == other.connector && bounds.x == other.bounds.x &&
           bounds.y == other.bounds.y && bounds.width == other.bounds.width &&
           bounds.height == other.bounds.height && streamScale == other.streamScale;
  }
};

// The primary logical monitor (else the first one) with the first of its
// connectors that has a current mode, or none when nothing is lit.
std::optional<PrimaryMonitor> primaryMonitor(const DisplayState& state);

}  // namespace input::gnome

#include "input/gnome/mutter_display_config.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace input::gnome {
namespace {

// Every reader returns false on a malformed reply.

bool readString(sd_bus_message* m, std::string& out) {
  const char* text = nullptr;
  if (sd_bus_message_read_basic(m, 's', &text) < 0) {
    return false;
  }
  out = text;
  return true;
}

// Reads an a{sv} and calls `onEntry(key)` positioned on each variant; it must
// consume the variant and return false on error. Other entries are skipped.
template <typename OnEntry>
bool readProperties(sd_bus_message* m, OnEntry onEntry) {
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) {
    return false;
  }
  int entered = 0;
  while ((entered = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    std::string key;
    if (!readString(m, key) || !onEntry(key) || sd_bus_message_exit_container(m) < 0) {
      return false;
    }
  }
  return entered == 0 && sd_bus_message_exit_container(m) >= 0;
}

bool skipVariant(sd_bus_message* m) { return sd_bus_message_skip(m, "v") >= 0; }

template <typename T>
bool readVariant(sd_bus_message* m, const char* type, T& out) {
  return sd_bus_message_enter_container(m, 'v', type) >= 0 &&
         sd_bus_message_read_basic(m, type[0], &out) >= 0 && sd_bus_message_exit_container(m) >= 0;
}

bool readMode(sd_bus_message* m, MonitorMode& mode) {
  std::int32_t width = 0;
  std::int32_t height = 0;
  if (sd_bus_message_skip(m, "s") < 0 || sd_bus_message_read(m, "ii", &width, &height) < 0 ||
      sd_bus_message_skip(m, "ddad") < 0) {
    return false;
  }
  mode.width = width;
  mode.height = height;
  return readProperties(m, [&](const std::string& key) {
    if (key != "is-current") {
      return skipVariant(m);
    }
    int current = 0;
    const bool read = readVariant(m, "b", current);
    mode.current = current != 0;
    return read;
  });
}

bool readMonitor(sd_bus_message* m, Monitor& monitor) {
  if (sd_bus_message_enter_container(m, 'r', "ssss") < 0 || !readString(m, monitor.connector) ||
      sd_bus_message_skip(m, "sss") < 0 || sd_bus_message_exit_container(m) < 0 ||
      sd_bus_message_enter_container(m, 'a', "(siiddada{sv})") < 0) {
    return false;
  }
  int entered = 0;
  while ((entered = sd_bus_message_enter_container(m, 'r', "siiddada{sv}")) > 0) {
    MonitorMode mode;
    if (!readMode(m, mode) || sd_bus_message_exit_container(m) < 0) {
      return false;
    }
    monitor.modes.push_back(mode);
  }
  return entered == 0 && sd_bus_message_exit_container(m) >= 0 &&
         sd_bus_message_skip(m, "a{sv}") >= 0;
}

bool readLogicalMonitor(sd_bus_message* m, LogicalMonitor& logical) {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t transform = 0;
  int primary = 0;
  if (sd_bus_message_read(m, "iidub", &x, &y, &logical.scale, &transform, &primary) < 0 ||
      sd_bus_message_enter_container(m, 'a', "(ssss)") < 0) {
    return false;
  }
  logical.x = x;
  logical.y = y;
  logical.transform = transform;
  logical.primary = primary != 0;
  int entered = 0;
  while ((entered = sd_bus_message_enter_container(m, 'r', "ssss")) > 0) {
    std::string connector;
    if (!readString(m, connector) || sd_bus_message_skip(m, "sss") < 0 ||
        sd_bus_message_exit_container(m) < 0) {
      return false;
    }
    logical.connectors.push_back(connector);
  }
  return entered == 0 && sd_bus_message_exit_container(m) >= 0 &&
         sd_bus_message_skip(m, "a{sv}") >= 0;
}

// Reads an array of structs with `readOne` for each element.
template <typename T, typename ReadOne>
bool readStructs(sd_bus_message* m, const char* contents, std::vector<T>& out, ReadOne readOne) {
  const std::string array = std::string("(") + contents + ")";
  if (sd_bus_message_enter_container(m, 'a', array.c_str()) < 0) {
    return false;
  }
  int entered = 0;
  while ((entered = sd_bus_message_enter_container(m, 'r', contents)) > 0) {
    T item;
    if (!readOne(m, item) || sd_bus_message_exit_container(m) < 0) {
      return false;
    }
    out.push_back(std::move(item));
  }
  return entered == 0 && sd_bus_message_exit_container(m) >= 0;
}

bool readState(sd_bus_message* m, DisplayState& state) {
  return sd_bus_message_skip(m, "u") >= 0 &&
         readStructs(m, "(ssss)a(siiddada{sv})a{sv}", state.monitors, readMonitor) &&
         readStructs(m, "iiduba(ssss)a{sv}", state.logicalMonitors, readLogicalMonitor) &&
         readProperties(m, [&](const std::string& key) {
           if (key != "layout-mode") {
             return skipVariant(m);
           }
           // 1 is the logical layout mode, 2 the physical one.
           std::uint32_t mode = 1;
           const bool read = readVariant(m, "u", mode);
           state.logicalLayout = mode != 2;
           return read;
         });
}

}  // namespace

std::optional<DisplayState> fetchDisplayState(Bus& bus) {
  Message call = bus.newCall(kMutterDisplayConfig, "/org/gnome/Mutter/DisplayConfig",
                             kMutterDisplayConfig, "GetCurrentState");
  Message reply = bus.call(call);
  DisplayState state;
  if (!reply || !readState(reply.get(), state)) {
    return std::nullopt;
  }
  return state;
}

}  // namespace input::gnome

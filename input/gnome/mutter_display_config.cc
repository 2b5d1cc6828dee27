#include "input/gnome/mutter_display_config.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace input::gnome {
namespace {

// Every reader returns false on a malformed reply.

// Reads an a{sv} and calls `onEntry(key)` positioned on each variant; it must
// consume the variant and return false on error. Other entries are skipped.
template <typename OnEntry>
bool readProperties(MessageReader& m, OnEntry onEntry) {
  if (!m.enter(DBUS_TYPE_ARRAY)) {
    return false;
  }
  while (m.enter(DBUS_TYPE_DICT_ENTRY)) {
    std::string key;
    if (!m.read(key) || !onEntry(key) || !m.leave()) {
      return false;
    }
  }
  return m.atEnd() && m.leave();
}

template <typename T>
bool readVariant(MessageReader& m, T& out) {
  return m.enter(DBUS_TYPE_VARIANT) && m.read(out) && m.leave();
}

// Skips `count` values of any type.
bool skip(MessageReader& m, int count) {
  for (int i = 0; i < count; ++i) {
    if (!m.skip()) {
      return false;
    }
  }
  return true;
}

// Reads an array of structs with `readOne` for each element.
template <typename T, typename ReadOne>
bool readStructs(MessageReader& m, std::vector<T>& out, ReadOne readOne) {
  if (!m.enter(DBUS_TYPE_ARRAY)) {
    return false;
  }
  while (m.enter(DBUS_TYPE_STRUCT)) {
    T item;
    if (!readOne(m, item) || !m.leave()) {
      return false;
    }
    out.push_back(std::move(item));
  }
  return m.atEnd() && m.leave();
}

// A mode: (s id, i width, i height, d refresh, d preferred scale,
// ad supported scales, a{sv} properties).
bool readMode(MessageReader& m, MonitorMode& mode) {
  std::int32_t width = 0;
  std::int32_t height = 0;
  if (!m.skip() || !m.read(width) || !m.read(height) || !skip(m, 3)) {
    return false;
  }
  mode.width = width;
  mode.height = height;
  return readProperties(m, [&](const std::string& key) {
    if (key != "is-current") {
      return m.skip();
    }
    bool current = false;
    const bool read = readVariant(m, current);
    mode.current = current;
    return read;
  });
}

// A monitor: ((ssss) connector, vendor, product, serial; a(...) modes;
// a{sv} properties).
bool readMonitor(MessageReader& m, Monitor& monitor) {
  return m.enter(DBUS_TYPE_STRUCT) && m.read(monitor.connector) && m.leave() &&
         readStructs(m, monitor.modes, readMode) && m.skip();
}

// A logical monitor: (i x, i y, d scale, u transform, b primary,
// a(ssss) monitors, a{sv} properties).
bool readLogicalMonitor(MessageReader& m, LogicalMonitor& logical) {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t transform = 0;
  bool primary = false;
  if (!m.read(x) || !m.read(y) || !m.read(logical.scale) || !m.read(transform) ||
      !m.read(primary)) {
    return false;
  }
  logical.x = x;
  logical.y = y;
  logical.transform = transform;
  logical.primary = primary;
  std::vector<std::string> connectors;
  const bool read = readStructs(m, connectors, [](MessageReader& spec, std::string& connector) {
    return spec.read(connector) && skip(spec, 3);
  });
  logical.connectors = std::move(connectors);
  return read && m.skip();
}

bool readState(MessageReader& m, DisplayState& state) {
  return m.skip() && readStructs(m, state.monitors, readMonitor) &&
         readStructs(m, state.logicalMonitors, readLogicalMonitor) &&
         readProperties(m, [&](const std::string& key) {
           if (key != "layout-mode") {
             return m.skip();
           }
           // 1 is the logical layout mode, 2 the physical one.
           std::uint32_t mode = 1;
           const bool read = readVariant(m, mode);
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
  MessageReader reader(reply.get());
  if (!reply || !readState(reader, state)) {
    return std::nullopt;
  }
  return state;
}

}  // namespace input::gnome

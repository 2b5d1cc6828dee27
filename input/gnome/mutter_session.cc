#include "input/gnome/mutter_session.h"

#include <cstdlib>
#include <utility>

namespace input::gnome {
namespace {

constexpr const char* kCastSessionInterface = "org.gnome.Mutter.ScreenCast.Session";

// Axis flags of NotifyPointerAxis: the continuous source, which mutter hands
// on in exact pixels and without kinetic scrolling (the wheel source is
// rounded to 10-pixel steps, the finger source lets receivers coast on).
constexpr std::uint32_t kAxisSourceContinuous = 1U << 3;

std::string readObjectPath(const Message& reply) {
  const char* path = nullptr;
  if (!reply || sd_bus_message_read_basic(reply.get(), 'o', &path) < 0) {
    return {};
  }
  return path;
}

}  // namespace

std::unique_ptr<RemoteSession> RemoteSession::start(Bus& bus, const std::string& connector) {
  // Twice at most: with a screen cast, then, if casting fails, without.
  for (const bool cast : {true, false}) {
    Message create = bus.newCall(kMutterRemoteDesktop, "/org/gnome/Mutter/RemoteDesktop",
                                 kMutterRemoteDesktop, "CreateSession");
    const std::string path = readObjectPath(bus.call(create));
    if (path.empty()) {
      return nullptr;
    }
    std::unique_ptr<RemoteSession> session(new RemoteSession(bus, path));
    if ((!cast || session->castMonitor(connector)) && session->watch() && session->startSession()) {
      return session;
    }
    if (bus.broken()) {
      return nullptr;
    }
  }
  return nullptr;
}

RemoteSession::~RemoteSession() {
  if (!closed_) {
    Message stop = bus_.newCall(kMutterRemoteDesktop, path_, kSessionInterface, "Stop");
    bus_.call(stop);
  }
  sd_bus_slot_unref(closedSlot_);
  sd_bus_slot_unref(ownerSlot_);
  sd_bus_slot_unref(monitorsSlot_);
}

bool RemoteSession::castMonitor(const std::string& connector) {
  if (castPath_.empty()) {
    char* id = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int got = sd_bus_get_property_string(bus_.get(), kMutterRemoteDesktop, path_.c_str(),
                                               kSessionInterface, "SessionId", &error, &id);
    sd_bus_error_free(&error);
    const std::string sessionId = got >= 0 ? id : "";
    free(id);  // NOLINT(cppcoreguidelines-no-malloc): sd-bus hands out malloc'ed strings.
    Message create = bus_.newCall(kMutterScreenCast, "/org/gnome/Mutter/ScreenCast",
                                  kMutterScreenCast, "CreateSession");
    if (sessionId.empty() || !create ||
        sd_bus_message_append(create.get(), "a{sv}", 1, "remote-desktop-session-id", "s",
                              sessionId.c_str()) < 0) {
      return false;
    }
    castPath_ = readObjectPath(bus_.call(create));
  }
  Message record =
      bus_.newCall(kMutterScreenCast, castPath_, kCastSessionInterface, "RecordMonitor");
  if (castPath_.empty() || !record ||
      sd_bus_message_append(record.get(), "sa{sv}", connector.c_str(), 0) < 0) {
    return false;
  }
  std::string stream = readObjectPath(bus_.call(record));
  if (stream.empty()) {
    return false;
  }
  streamPath_ = std::move(stream);
  connector_ = connector;
  return true;
}

bool RemoteSession::watch() {
  return bus_.watchSignal(&closedSlot_, kMutterRemoteDesktop, path_, kSessionInterface, "Closed",
                          &closed_) &&
         bus_.watchOwnerLost(&ownerSlot_, kMutterRemoteDesktop, &closed_) &&
         bus_.watchSignal(&monitorsSlot_, kMutterDisplayConfig, "/org/gnome/Mutter/DisplayConfig",
                          kMutterDisplayConfig, "MonitorsChanged", &monitorsChanged_);
}

bool RemoteSession::startSession() {
  Message start = bus_.newCall(kMutterRemoteDesktop, path_, kSessionInterface, "Start");
  if (!bus_.call(start)) {
    return false;
  }
  pacer_.started();
  // Mutter adds the virtual pointer and keyboard to the seat when they first
  // send something; events that do no harm bring them in now.
  notify("NotifyPointerMotionRelative", "dd", 0.0, 0.0);
  notify("NotifyKeyboardKeycode", "ub", std::uint32_t{42}, 1);
  notify("NotifyKeyboardKeycode", "ub", std::uint32_t{42}, 0);
  bus_.flush();
  return true;
}

bool RemoteSession::alive() { return bus_.dispatch() && !closed_; }

bool RemoteSession::takeMonitorsChanged() { return std::exchange(monitorsChanged_, false); }

void RemoteSession::follow(const std::string& connector) {
  if (!castPath_.empty() && connector != connector_) {
    castMonitor(connector);
  }
}

void RemoteSession::settle() {
  if (!closed_ && !pacer_.settle()) {
    closed_ = true;
  }
}

bool RemoteSession::roundTrip() {
  // Mutter answers property reads on its main loop, after the calls before.
  return bus_.readProperty(kMutterRemoteDesktop, path_, kSessionInterface, "SessionId", "s");
}

void RemoteSession::keycode(std::uint32_t evdevCode, bool down) {
  notify("NotifyKeyboardKeycode", "ub", evdevCode, static_cast<int>(down));
}

void RemoteSession::keysym(std::uint32_t keysym, bool down) {
  notify("NotifyKeyboardKeysym", "ub", keysym, static_cast<int>(down));
}

void RemoteSession::button(std::uint32_t evdevButton, bool down) {
  notify("NotifyPointerButton", "ib", static_cast<std::int32_t>(evdevButton),
         static_cast<int>(down));
}

void RemoteSession::scroll(double dx, double dy) {
  notify("NotifyPointerAxis", "ddu", dx, dy, kAxisSourceContinuous);
}

void RemoteSession::moveTo(double x, double y) {
  if (!streamPath_.empty()) {
    notify("NotifyPointerMotionAbsolute", "sdd", streamPath_.c_str(), x, y);
  }
}

}  // namespace input::gnome

#include "input/gnome/mutter_session.h"

#include <thread>
#include <utility>

namespace input::gnome {
namespace {

constexpr const char* kCastSessionInterface = "org.gnome.Mutter.ScreenCast.Session";

// Axis flags of NotifyPointerAxis: the continuous source, which mutter hands
// on in exact pixels and without kinetic scrolling (the wheel source is
// rounded to 10-pixel steps, the finger source lets receivers coast on).
constexpr std::uint32_t kAxisSourceContinuous = 1U << 3;

std::string readObjectPath(const Message& reply) {
  MessageReader reader(reply.get());
  std::string path;
  if (!reply || reader.type() != DBUS_TYPE_OBJECT_PATH || !reader.read(path)) {
    return {};
  }
  return path;
}

// A property's value, a string in its variant; empty when unreadable.
std::string readStringProperty(const Message& reply) {
  MessageReader reader(reply.get());
  std::string text;
  if (!reply || !reader.enter(DBUS_TYPE_VARIANT) || reader.type() != DBUS_TYPE_STRING ||
      !reader.read(text)) {
    return {};
  }
  return text;
}

// How long mutter may take to add the session's keyboard to the seat; past
// it the events go out all the same.
constexpr std::chrono::milliseconds kKeyboardTimeout{2000};

// How long a client takes to bind the keyboard the seat announced: it asks
// for it when it next runs, and mutter then sends it the keymap and the
// focus; keys that mutter handles before are lost to it. Measured on
// headless mutter 43 with foot, two cores at load 3 to 9 with 3 to 10 busy
// loops: mutter announced the keyboard 3 to 60 ms after Start; foot asked
// for it up to 46 ms after this program saw it (WAYLAND_DEBUG timestamps of
// both); typing at once lost the whole first line in 5 of 22 runs, waiting
// 10 or 20 ms lost none in 52 runs.
constexpr std::chrono::milliseconds kClientBindTime{100};

}  // namespace

std::unique_ptr<RemoteSession> RemoteSession::start(Bus& bus, const std::string& connector) {
  // Read before Start: whether the seat had a keyboard of its own.
  std::unique_ptr<SeatWatch> seat = SeatWatch::connect();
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
      session->limitBacklog();
      if (seat) {
        session->seat_ = std::move(seat);
        session->pacer_.waitForDevicesWith(
            [raw = session.get()](auto startedAt) { return raw->waitForKeyboard(startedAt); });
      }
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
}

bool RemoteSession::castMonitor(const std::string& connector) {
  if (castPath_.empty()) {
    const std::string sessionId = readStringProperty(
        bus_.getProperty(kMutterRemoteDesktop, path_, kSessionInterface, "SessionId"));
    Message create = bus_.newCall(kMutterScreenCast, "/org/gnome/Mutter/ScreenCast",
                                  kMutterScreenCast, "CreateSession");
    if (sessionId.empty() || !create ||
        !dbus::append(create.get(), dbus::Options{{"remote-desktop-session-id", sessionId}})) {
      return false;
    }
    castPath_ = readObjectPath(bus_.call(create));
  }
  Message record =
      bus_.newCall(kMutterScreenCast, castPath_, kCastSessionInterface, "RecordMonitor");
  if (castPath_.empty() || !record || !dbus::append(record.get(), connector, dbus::Options{})) {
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
  closedWatch_ =
      bus_.watchSignal(kMutterRemoteDesktop, path_, kSessionInterface, "Closed", &closed_);
  ownerWatch_ = bus_.watchOwnerLost(kMutterRemoteDesktop, &closed_);
  monitorsWatch_ = bus_.watchSignal(kMutterDisplayConfig, "/org/gnome/Mutter/DisplayConfig",
                                    kMutterDisplayConfig, "MonitorsChanged", &monitorsChanged_);
  return closedWatch_ && ownerWatch_ && monitorsWatch_;
}

bool RemoteSession::startSession() {
  Message start = bus_.newCall(kMutterRemoteDesktop, path_, kSessionInterface, "Start");
  if (!bus_.call(start)) {
    return false;
  }
  pacer_.started();
  // Mutter adds the virtual pointer and keyboard to the seat when they first
  // send something; events that do no harm bring them in now.
  notify("NotifyPointerMotionRelative", 0.0, 0.0);
  notify("NotifyKeyboardKeycode", std::uint32_t{42}, true);
  notify("NotifyKeyboardKeycode", std::uint32_t{42}, false);
  bus_.flush();
  return true;
}

bool RemoteSession::waitForKeyboard(std::chrono::steady_clock::time_point startedAt) {
  // A keyboard the seat had before may be a real one, whose clients get the
  // new keyboard's keys at once, or the one of a session that has just
  // ended, which leaves the seat shortly and takes the clients' keyboards
  // with it: no telling them apart, so the fixed settling time applies.
  if (seat_->hadKeyboard() || !seat_->waitForKeyboard(startedAt + kKeyboardTimeout)) {
    return false;
  }
  const auto announced = std::chrono::steady_clock::now();
  seat_->bindKeyboard();
  std::this_thread::sleep_until(announced + kClientBindTime);
  return true;
}

void RemoteSession::limitBacklog() {
  backlog_ = ClientBacklog::forDisplay();
  if (backlog_) {
    pacer_.limitBacklogWith([this] {
      if (seat_) {
        seat_->catchUp();  // our own client is one of mutter's too
      }
      backlog_->waitForReaders();
    });
  }
}

bool RemoteSession::alive() {
  if (seat_) {
    seat_->catchUp();
  }
  return bus_.dispatch() && !closed_;
}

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
  return bus_.readProperty(kMutterRemoteDesktop, path_, kSessionInterface, "SessionId");
}

void RemoteSession::keycode(std::uint32_t evdevCode, bool down) {
  notify("NotifyKeyboardKeycode", evdevCode, down);
}

void RemoteSession::keysym(std::uint32_t keysym, bool down) {
  // Mutter would drop it too, but only after searching its keymap and
  // logging a warning, for the press and again for the release.
  if (seat_ && seat_->lacks(keysym)) {
    return;
  }
  notify("NotifyKeyboardKeysym", keysym, down);
}

void RemoteSession::button(std::uint32_t evdevButton, bool down) {
  notify("NotifyPointerButton", static_cast<std::int32_t>(evdevButton), down);
}

void RemoteSession::scroll(double dx, double dy) {
  notify("NotifyPointerAxis", dx, dy, kAxisSourceContinuous);
}

void RemoteSession::moveTo(double x, double y) {
  if (!streamPath_.empty()) {
    notify("NotifyPointerMotionAbsolute", streamPath_, x, y);
  }
}

}  // namespace input::gnome

// A mutter remote-desktop session with its virtual pointer and keyboard, and
// the screen-cast stream of one monitor that absolute motion is measured in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "input/dbus/pacer.h"
#include "input/gnome/client_backlog.h"
#include "input/gnome/mutter_bus.h"
#include "input/gnome/wayland_seat.h"

namespace input::gnome {

class RemoteSession {
 public:
  // A started session, casting the monitor on `connector` so that the
  // pointer can be placed on it; without a screen cast (mutter casts through
  // PipeWire, which may not run) the session still types and clicks but
  // cannot place the pointer. Null when no session can be started.
  static std::unique_ptr<RemoteSession> start(Bus& bus, const std::string& connector);

  RemoteSession(const RemoteSession&) = delete;
  RemoteSession& operator=(const RemoteSession&) = delete;
  // Stops the session; mutter handles everything sent before first.
  ~RemoteSession();

  // Handles the signals that arrived. False once the session or the
  // connection is gone: nothing more can be posted.
  bool alive();
  // Whether the monitors changed since the last call.
  bool takeMonitorsChanged();

  // Casts `connector` instead, when it is not the monitor cast already.
  void follow(const std::string& connector);

  // Lets the virtual devices settle once, before the first event.
  void settle();

  void keycode(std::uint32_t evdevCode, bool down);
  void keysym(std::uint32_t keysym, bool down);
  void button(std::uint32_t evdevButton, bool down);
  // Pixels, Wayland's signs: positive dy scrolls down, positive dx right.
  void scroll(double dx, double dy);
  // A position in the cast monitor's stream coordinates.
  void moveTo(double x, double y);

 private:
  RemoteSession(Bus& bus, std::string path) : bus_(bus), path_(std::move(path)) {}
  // Waits until the clients can have the session's keyboard; false when
  // the seat cannot tell.
  bool waitForKeyboard(std::chrono::steady_clock::time_point startedAt);
  // Makes the typing wait for clients that fall behind reading what mutter
  // hands on, where the kernel tells how far behind they are.
  void limitBacklog();
  bool castMonitor(const std::string& connector);
  bool watch();
  bool startSession();
  template <typename... Args>
  void notify(const char* member, const Args&... args) {
    if (!closed_ &&
        (!bus_.sendCall(kMutterRemoteDesktop, path_, kSessionInterface, member, args...) ||
         !pacer_.sent())) {
      closed_ = true;
    }
  }
  // Waits until mutter has handled everything sent so far.
  bool roundTrip();

  static constexpr const char* kSessionInterface = "org.gnome.Mutter.RemoteDesktop.Session";

  Bus& bus_;
  std::string path_;
  std::string castPath_;
  std::string streamPath_;
  std::string connector_;
  bool closed_ = false;
  bool monitorsChanged_ = false;
  dbus::Pacer pacer_{[this] { return roundTrip(); }};
  // The seat as clients see it; null without a Wayland display, and the
  // pacer then waits its fixed settling time.
  std::unique_ptr<SeatWatch> seat_;
  // What mutter wrote to its clients that they have not read; null when the
  // kernel cannot tell, and the events then go at mutter's pace.
  std::unique_ptr<ClientBacklog> backlog_;
  std::unique_ptr<dbus::Watch> closedWatch_;
  std::unique_ptr<dbus::Watch> ownerWatch_;
  std::unique_ptr<dbus::Watch> monitorsWatch_;
};

}  // namespace input::gnome

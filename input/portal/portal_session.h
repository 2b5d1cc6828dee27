// A remote-desktop session of the desktop portal (xdg-desktop-portal), with
// the screen cast of one monitor that absolute pointer motion is measured in.
// The portal asks the user before it starts one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "input/dbus/pacer.h"
#include "input/dbus/remote_input.h"
#include "input/dbus/session_bus.h"
#include "input/portal/portal_request.h"

namespace input::portal {

class PortalSession : public dbus::RemoteInput {
 public:
  // Whether the bus has a portal that offers remote desktops and screen
  // casts. Asks without starting anything.
  static bool offered(dbus::Bus& bus);
  // A started session with a keyboard and a pointer on a monitor the user
  // chose, or null when it cannot start or the user refused.
  static std::unique_ptr<PortalSession> start(std::unique_ptr<dbus::Bus> bus);

  // Closes the session; the portal handles everything sent before first.
  ~PortalSession() override;

  bool alive() override { return bus_->dispatch() && !closed_; }
  void settle() override;
  Rect mainDisplay() override { return display_; }
  void keycode(std::uint32_t evdevCode, bool down) override;
  void keysym(std::uint32_t keysym, bool down) override;
  void button(std::uint32_t evdevButton, bool down) override;
  void scroll(double dx, double dy) override;
  void moveTo(double x, double y) override;
  void flush() override { bus_->flush(); }

 private:
  explicit PortalSession(std::unique_ptr<dbus::Bus> bus) : bus_(std::move(bus)) {}
  bool watch(const std::string& sessionPath);
  bool create(const std::string& sessionToken);
  bool selectDevices();
  bool selectSources();
  bool startSession();
  bool readStreams(dbus::MessageReader& reader);
  bool readStream(dbus::MessageReader& reader);

  // Every Notify call names the session and carries its options first.
  // Each waits for its reply: xdg-desktop-portal handles calls on a pool of
  // threads, so a call sent before the last was answered may overtake it (a
  // key's release its press, a modifier the key). The portal answers once it
  // has passed the event on in order. An error answer (the user granted no
  // device of that type) ends the session as a refusal does.
  template <typename... Args>
  void notify(const char* member, const dbus::Options& options, const Args&... args) {
    if (!closed_ && (!bus_->callAndWait(kPortalService, kPortalPath, kRemoteDesktop, member,
                                        dbus::ObjectPath{session_}, options, args...) ||
                     !pacer_.sent())) {
      closed_ = true;
    }
  }

  std::unique_ptr<dbus::Bus> bus_;
  std::string session_;
  std::uint32_t stream_ = 0;
  bool hasStream_ = false;
  Rect display_;
  bool closed_ = false;
  std::unique_ptr<dbus::Watch> closedWatch_;
  std::unique_ptr<dbus::Watch> ownerWatch_;
  dbus::Pacer pacer_{[this] {
    return bus_->readProperty(kPortalService, kPortalPath, kRemoteDesktop, "version");
  }};
};

}  // namespace input::portal

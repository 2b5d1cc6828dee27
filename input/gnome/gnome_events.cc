// The event services of tuvane-input on GNOME: a mutter remote-desktop
// session posts pointer, wheel and key events, its screen cast of the primary
// monitor places the pointer, and DisplayConfig says where that monitor is.
#include <optional>
#include <string>

#include "input/dbus/remote_event_services.h"
#include "input/dbus/remote_input.h"
#include "input/gnome/gnome_backend.h"
#include "input/gnome/mutter_bus.h"
#include "input/gnome/mutter_display.h"
#include "input/gnome/mutter_display_config.h"
#include "input/gnome/mutter_session.h"

namespace input::gnome {
namespace {

class GnomeInput : public dbus::RemoteInput {
 public:
  GnomeInput(std::unique_ptr<Bus> bus, std::unique_ptr<RemoteSession> session,
             PrimaryMonitor primary)
      : bus_(std::move(bus)), session_(std::move(session)), primary_(std::move(primary)) {}

  bool alive() override { return session_->alive(); }
  void settle() override { session_->settle(); }

  // Reads the layout again after mutter said the monitors changed, and casts
  // the new primary monitor if it is another one.
  Rect mainDisplay() override {
    if (session_->takeMonitorsChanged()) {
      if (const auto state = fetchDisplayState(*bus_)) {
        if (auto primary = primaryMonitor(*state)) {
          primary_ = std::move(*primary);
          session_->follow(primary_.connector);
        }
      }
    }
    return primary_.bounds;
  }

  void keycode(std::uint32_t evdevCode, bool down) override { session_->keycode(evdevCode, down); }
  void keysym(std::uint32_t keysym, bool down) override { session_->keysym(keysym, down); }
  void button(std::uint32_t evdevButton, bool down) override {
    session_->button(evdevButton, down);
  }
  void scroll(double dx, double dy) override { session_->scroll(dx, dy); }
  void moveTo(double x, double y) override {
    session_->moveTo(x * primary_.streamScale, y * primary_.streamScale);
  }
  void flush() override { bus_->flush(); }

 private:
  std::unique_ptr<Bus> bus_;
  std::unique_ptr<RemoteSession> session_;
  PrimaryMonitor primary_;
};

}  // namespace

std::unique_ptr<EventServices> makeEventServices() {
  auto bus = Bus::openSession();
  if (!bus || !bus->hasOwner(kMutterRemoteDesktop)) {
    return nullptr;
  }
  const auto state = fetchDisplayState(*bus);
  const auto primary = state ? primaryMonitor(*state) : std::nullopt;
  if (!primary) {
    return nullptr;
  }
  auto session = RemoteSession::start(*bus, primary->connector);
  if (!session) {
    return nullptr;
  }
  return dbus::makeRemoteEventServices(
      std::make_unique<GnomeInput>(std::move(bus), std::move(session), *primary));
}

}  // namespace input::gnome

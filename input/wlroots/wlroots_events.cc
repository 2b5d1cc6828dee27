// The event services of tuvane-input on wlroots compositors: a virtual
// pointer bound to the main output and a virtual keyboard whose keymap we
// choose, created once at start-up.
#include <wayland-client.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "input/common/evdev_keys.h"
#include "input/common/held_buttons.h"
#include "input/common/mouse_sink.h"
#include "input/common/recorded_events.h"
#include "input/common/utf16_joiner.h"
#include "input/common/wheel_notches.h"
#include "input/wlroots/wlroots_backend.h"
#include "input/wlroots/wlroots_connection.h"
#include "input/wlroots/wlroots_keyboard.h"
#include "input/wlroots/wlroots_pointer.h"

namespace input::wlroots {
namespace {

class WlrootsEventServices : public common::RecordedEventServices, private common::MouseSink {
 public:
  WlrootsEventServices(std::unique_ptr<Connection> connection,
                       std::unique_ptr<VirtualKeyboard> keyboard,
                       std::unique_ptr<VirtualPointer> pointer)
      : connection_(std::move(connection)),
        keyboard_(std::move(keyboard)),
        pointer_(std::move(pointer)) {}

  // Lets go of whatever the host left pressed and waits until the compositor
  // has seen it, so that nothing stays stuck after the program ends.
  ~WlrootsEventServices() override {
    if (connection_->usable()) {
      flushText();
      for (MouseButton button : held_.releaseAll()) {
        pointer_->button(common::evdevButton(button), false);
      }
    }
    keyboard_.reset();
    pointer_.reset();
    connection_->roundtrip();
  }

  Rect mainDisplayBounds() override { return connection_->usable() ? pointer_->bounds() : Rect{}; }

 protected:
  bool reachable() const override { return connection_->usable(); }

  void afterPost() override { pace(); }

 private:
  // A round trip every few events keeps the requests the compositor has not
  // read yet well inside the connection's buffers, whatever the burst.
  void pace() {
    constexpr int kEventsPerRoundtrip = 16;
    if (++sinceRoundtrip_ >= kEventsPerRoundtrip) {
      sinceRoundtrip_ = 0;
      connection_->roundtrip();
    } else {
      connection_->poll();
    }
  }

  // A surrogate whose partner never came is typed as U+FFFD before any
  // other kind of event, so text and clicks keep their order.
  void flushText() {
    const std::u32string rest = joiner_.flush();
    if (!rest.empty()) {
      keyboard_->type(rest);
    }
  }

  void postMouse(const common::RecordedEvent& e) override {
    flushText();
    common::postMouse(e, held_, *this);
  }

  void modifiersDown(EventFlags flags) override { keyboard_->holdModifiers(flags); }

  void modifiersUp() override { keyboard_->holdModifiers(0); }

  void moveTo(Point point) override { pointer_->moveTo(point); }

  void button(MouseButton button, bool down) override {
    pointer_->button(common::evdevButton(button), down);
  }

  void postWheel(const common::RecordedEvent& e) override {
    flushText();
    const common::Notches notches = wheel_.notchesFor(e.vertical, e.horizontal);
    pointer_->wheel(e.vertical, e.horizontal, notches.vertical, notches.horizontal);
  }

  void postKey(const common::RecordedEvent& e) override {
    flushText();
    if (const std::optional<std::uint16_t> code = common::evdevKeyCode(e.virtualKey)) {
      keyboard_->key(*code, e.down, e.flags);
    }
  }

  // The key-down of a chunk types it whole; its key-up has nothing left to
  // do, since every character was pressed and released already.
  void postText(const common::RecordedEvent& e) override {
    if (e.down) {
      keyboard_->type(joiner_.decode(*e.text));
    }
  }

  std::unique_ptr<Connection> connection_;
  std::unique_ptr<VirtualKeyboard> keyboard_;
  std::unique_ptr<VirtualPointer> pointer_;
  common::Utf16Joiner joiner_;
  common::WheelAccumulator wheel_;
  common::HeldButtons held_;
  int sinceRoundtrip_ = 0;
};

constexpr std::uint32_t kBothDevices = WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_POINTER;

// Waits until the seat shows both devices. A receiver asks for its keyboard
// and pointer only once it has read that the seat has them; when our
// devices are the first of their kind on the seat, receivers get a moment to
// ask before the first event, or that event reaches none of them.
bool waitUntilLive(Connection& connection, std::uint32_t before) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while ((connection.seatCapabilities() & kBothDevices) != kBothDevices) {
    if (!connection.roundtrip() || std::chrono::steady_clock::now() > deadline) {
      return connection.usable();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if ((before & kBothDevices) != kBothDevices) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return connection.roundtrip();
  }
  return true;
}

}  // namespace

std::unique_ptr<EventServices> makeEventServices() {
  std::unique_ptr<Connection> connection = Connection::open();
  if (!connection) {
    return nullptr;
  }
  // Named keys are physical keys under the user's layout: the keymap of the
  // seat's keyboard, read before ours joins the seat.
  std::string base = seatKeymap(*connection);
  if (base.empty()) {
    base = defaultKeymap();
  }
  const std::uint32_t before = connection->seatCapabilities();
  auto keyboard = VirtualKeyboard::create(*connection, base);
  if (!keyboard) {
    return nullptr;
  }
  auto pointer = std::make_unique<VirtualPointer>(*connection);
  if (!waitUntilLive(*connection, before)) {
    return nullptr;
  }
  return std::make_unique<WlrootsEventServices>(std::move(connection), std::move(keyboard),
                                                std::move(pointer));
}

}  // namespace input::wlroots

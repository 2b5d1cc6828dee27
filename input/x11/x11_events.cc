// The event services of tuvane-input on X11: XTEST posts pointer, wheel and
// key events, RandR says where the main display is, XKB says which keys type
// which characters.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "input/common/evdev_keys.h"
#include "input/common/held_buttons.h"
#include "input/common/held_keys.h"
#include "input/common/mouse_sink.h"
#include "input/common/pixels.h"
#include "input/common/recorded_events.h"
#include "input/common/utf16_joiner.h"
#include "input/common/wheel_notches.h"
#include "input/event_services.h"
#include "input/x11/x11_backend.h"
#include "input/x11/x11_connection.h"
#include "input/x11/x11_display_bounds.h"
#include "input/x11/x11_modifiers.h"
#include "input/x11/x11_unicode_typing.h"

namespace input::x11 {
namespace {

unsigned xButton(MouseButton button) {
  switch (button) {
    case MouseButton::Right:
      return 3;
    case MouseButton::Center:
      return 2;
    default:
      return 1;
  }
}

class X11EventServices : public common::RecordedEventServices, private common::MouseSink {
 public:
  explicit X11EventServices(std::unique_ptr<Connection> connection)
      : connection_(std::move(connection)) {
    if (connection_) {
      typer_ = std::make_unique<UnicodeTyper>(*connection_);
    }
  }

  // Lets go of whatever the host left pressed, so that a host that ends the
  // program mid-drag leaves no button or key stuck on the server.
  ~X11EventServices() override {
    if (!usable()) {
      return;
    }
    for (MouseButton button : heldButtons_.releaseAll()) {
      XTestFakeButtonEvent(display(), xButton(button), False, 0);
    }
    for (std::uint32_t key : heldKeys_.releaseAll()) {
      XTestFakeKeyEvent(display(), key, False, 0);
    }
    connection_->sync();
  }

  Rect mainDisplayBounds() override {
    if (!usable()) {
      return Rect{};
    }
    bounds_ = mainDisplayRect(display());
    return *bounds_;
  }

 protected:
  bool reachable() const override { return usable(); }

  void afterPost() override { connection_->flush(); }

 private:
  bool usable() const { return connection_ && connection_->usable(); }
  Display* display() const { return connection_->display(); }

  // A surrogate whose partner never came is typed as U+FFFD before any
  // other kind of event, so text and clicks keep their order.
  void flushText() {
    const std::u32string rest = joiner_.flush();
    typer_->type(rest);
  }

  void postMouse(const common::RecordedEvent& e) override {
    flushText();
    common::postMouse(e, heldButtons_, *this);
  }

  void modifiersDown(EventFlags flags) override {
    mouseModifiers_ = pressModifiers(display(), typer_->keymap(), flags);
  }

  void modifiersUp() override { releaseModifiers(display(), mouseModifiers_); }

  void moveTo(Point point) override {
    const Rect bounds = bounds_ ? *bounds_ : mainDisplayRect(display());
    const common::Pixel pixel = common::pixelInside(point, bounds);
    XTestFakeMotionEvent(display(), DefaultScreen(display()), pixel.x, pixel.y, 0);
  }

  void button(MouseButton button, bool down) override {
    XTestFakeButtonEvent(display(), xButton(button), down ? True : False, 0);
  }

  // X has no pixel wheel: whole notches become clicks of the wheel buttons
  // 4 up, 5 down, 6 left, 7 right.
  void postWheel(const common::RecordedEvent& e) override {
    flushText();
    const common::Notches notches = wheel_.notchesFor(e.vertical, e.horizontal);
    clickWheel(notches.vertical, 4, 5);
    clickWheel(notches.horizontal, 6, 7);
  }

  void clickWheel(int notches, unsigned positiveButton, unsigned negativeButton) {
    const unsigned button = notches > 0 ? positiveButton : negativeButton;
    for (int i = 0; i < std::abs(notches); ++i) {
      XTestFakeButtonEvent(display(), button, True, 0);
      XTestFakeButtonEvent(display(), button, False, 0);
    }
  }

  void postKey(const common::RecordedEvent& e) override {
    flushText();
    const std::optional<std::uint16_t> evdevCode = common::evdevKeyCode(e.virtualKey);
    if (!evdevCode) {
      return;
    }
    // X numbers keys from 8, evdev from 0.
    const auto keyCode = static_cast<std::uint8_t>(*evdevCode + 8);
    const auto modifiers = pressModifiers(display(), typer_->keymap(), e.flags);
    XTestFakeKeyEvent(display(), keyCode, e.down ? True : False, 0);
    heldKeys_.set(keyCode, e.down);
    releaseModifiers(display(), modifiers);
  }

  // The key-down of a chunk types it whole; its key-up has nothing left to
  // do, since every character was pressed and released already.
  void postText(const common::RecordedEvent& e) override {
    if (e.down) {
      typer_->type(joiner_.decode(*e.text));
    }
  }

  std::unique_ptr<Connection> connection_;
  std::unique_ptr<UnicodeTyper> typer_;
  common::Utf16Joiner joiner_;
  common::WheelAccumulator wheel_;
  std::optional<Rect> bounds_;
  common::HeldButtons heldButtons_;
  std::vector<std::uint8_t> mouseModifiers_;
  common::HeldKeys heldKeys_;
};

}  // namespace

std::unique_ptr<EventServices> makeEventServices() {
  std::unique_ptr<Connection> connection = Connection::open();
  if (!connection) {
    return nullptr;
  }
  return std::make_unique<X11EventServices>(std::move(connection));
}

}  // namespace input::x11

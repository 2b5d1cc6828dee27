// The event services of tuvane-input on X11: XTEST posts pointer, wheel and
// key events, RandR says where the main display is, XKB says which keys type
// which characters.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "input/event_services.h"
#include "input/linux/evdev_keys.h"
#include "input/linux/held_buttons.h"
#include "input/linux/pixels.h"
#include "input/linux/utf16_joiner.h"
#include "input/linux/wheel_notches.h"
#include "input/x11/x11_backend.h"
#include "input/x11/x11_connection.h"
#include "input/x11/x11_display_bounds.h"
#include "input/x11/x11_modifiers.h"
#include "input/x11/x11_unicode_typing.h"

namespace input {
namespace {

class X11Source : public EventSource {};

struct X11Event : Event {
  enum class Kind { Mouse, Wheel, Key };
  explicit X11Event(Kind k) : kind(k) {}

  Kind kind;
  EventType mouseType = EventType::MouseMoved;
  Point point;
  MouseButton button = MouseButton::Left;
  std::int32_t vertical = 0;
  std::int32_t horizontal = 0;
  std::uint16_t virtualKey = 0;
  bool down = false;
  EventFlags flags = 0;
  std::optional<std::u16string> text;
};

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

// Whether a mouse event type presses (true), releases (false) or only moves.
std::optional<bool> buttonTransition(EventType type) {
  switch (type) {
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown:
    case EventType::OtherMouseDown:
      return true;
    case EventType::LeftMouseUp:
    case EventType::RightMouseUp:
    case EventType::OtherMouseUp:
      return false;
    default:
      return std::nullopt;
  }
}

class X11EventServices : public EventServices {
 public:
  explicit X11EventServices(std::unique_ptr<x11::Connection> connection)
      : connection_(std::move(connection)) {
    if (connection_) {
      typer_ = std::make_unique<x11::UnicodeTyper>(*connection_);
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
    for (std::uint8_t key : heldKeys_) {
      XTestFakeKeyEvent(display(), key, False, 0);
    }
    connection_->sync();
  }

  std::unique_ptr<EventSource> createSource(int /*stateId*/) override {
    return usable() ? std::make_unique<X11Source>() : nullptr;
  }

  Rect mainDisplayBounds() override {
    if (!usable()) {
      return Rect{};
    }
    bounds_ = x11::mainDisplayRect(display());
    return *bounds_;
  }

  EventPtr createMouseEvent(EventSource* /*source*/, EventType type, Point point,
                            MouseButton button) override {
    if (!usable()) {
      return nullptr;
    }
    auto event = std::make_unique<X11Event>(X11Event::Kind::Mouse);
    event->mouseType = type;
    event->point = point;
    event->button = button;
    return event;
  }

  EventPtr createScrollWheelEvent(EventSource* /*source*/, int /*unit*/,
                                  std::uint32_t /*wheelCount*/, std::int32_t wheel1,
                                  std::int32_t wheel2, std::int32_t /*wheel3*/) override {
    if (!usable()) {
      return nullptr;
    }
    auto event = std::make_unique<X11Event>(X11Event::Kind::Wheel);
    event->vertical = wheel1;
    event->horizontal = wheel2;
    return event;
  }

  EventPtr createKeyboardEvent(EventSource* /*source*/, std::uint16_t virtualKey,
                               bool down) override {
    if (!usable()) {
      return nullptr;
    }
    auto event = std::make_unique<X11Event>(X11Event::Kind::Key);
    event->virtualKey = virtualKey;
    event->down = down;
    return event;
  }

  // X carries no click count: receivers count clicks from the timing of
  // repeated presses themselves.
  void setClickState(Event& /*event*/, std::int64_t /*clicks*/) override {}

  void setFlags(Event& event, EventFlags flags) override {
    static_cast<X11Event&>(event).flags = flags;
  }

  void setUnicodeString(Event& event, std::span<const char16_t> units) override {
    static_cast<X11Event&>(event).text = std::u16string(units.begin(), units.end());
  }

  void post(Event& event) override {
    if (!usable()) {
      return;
    }
    auto& e = static_cast<X11Event&>(event);
    switch (e.kind) {
      case X11Event::Kind::Mouse:
        postMouse(e);
        break;
      case X11Event::Kind::Wheel:
        postWheel(e);
        break;
      case X11Event::Kind::Key:
        e.text ? postText(e) : postKey(e);
        break;
    }
    connection_->flush();
  }

  void release(EventPtr /*event*/) override {}

 private:
  bool usable() const { return connection_ && connection_->usable(); }
  Display* display() const { return connection_->display(); }

  // A surrogate whose partner never came is typed as U+FFFD before any
  // other kind of event, so text and clicks keep their order.
  void flushText() {
    const std::u32string rest = joiner_.flush();
    typer_->type(rest);
  }

  void postMouse(const X11Event& e) {
    flushText();
    const Rect bounds = bounds_ ? *bounds_ : x11::mainDisplayRect(display());
    const common::Pixel pixel = common::pixelInside(e.point, bounds);
    const auto modifiers = x11::pressModifiers(display(), typer_->keymap(), e.flags);
    XTestFakeMotionEvent(display(), DefaultScreen(display()), pixel.x, pixel.y, 0);
    if (const std::optional<bool> press = buttonTransition(e.mouseType)) {
      *press ? pressButton(e.button) : releaseButtons(e.button);
    }
    x11::releaseModifiers(display(), modifiers);
  }

  void pressButton(MouseButton button) {
    XTestFakeButtonEvent(display(), xButton(button), True, 0);
    heldButtons_.press(button);
  }

  // An up releases every button the server holds, not only the one the
  // command names: "mouseUp" without "button" after a right press is a left
  // up, and the right button must not stay held.
  void releaseButtons(MouseButton button) {
    std::vector<MouseButton> held = heldButtons_.release(button);
    if (held.empty()) {
      held.push_back(button);
    }
    for (MouseButton each : held) {
      XTestFakeButtonEvent(display(), xButton(each), False, 0);
    }
  }

  // X has no pixel wheel: whole notches become clicks of the wheel buttons
  // 4 up, 5 down, 6 left, 7 right.
  void postWheel(const X11Event& e) {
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

  void postKey(const X11Event& e) {
    flushText();
    const std::optional<std::uint16_t> evdevCode = common::evdevKeyCode(e.virtualKey);
    if (!evdevCode) {
      return;
    }
    // X numbers keys from 8, evdev from 0.
    const auto keyCode = static_cast<std::uint8_t>(*evdevCode + 8);
    const auto modifiers = x11::pressModifiers(display(), typer_->keymap(), e.flags);
    XTestFakeKeyEvent(display(), keyCode, e.down ? True : False, 0);
    track(heldKeys_, keyCode, e.down);
    x11::releaseModifiers(display(), modifiers);
  }

  // The key-down of a chunk types it whole; its key-up has nothing left to
  // do, since every character was pressed and released already.
  void postText(const X11Event& e) {
    if (e.down) {
      typer_->type(joiner_.decode(*e.text));
    }
  }

  template <typename T>
  static void track(std::vector<T>& held, T item, bool down) {
    std::erase(held, item);
    if (down) {
      held.push_back(item);
    }
  }

  std::unique_ptr<x11::Connection> connection_;
  std::unique_ptr<x11::UnicodeTyper> typer_;
  common::Utf16Joiner joiner_;
  common::WheelAccumulator wheel_;
  std::optional<Rect> bounds_;
  common::HeldButtons heldButtons_;
  std::vector<std::uint8_t> heldKeys_;
};

}  // namespace

std::unique_ptr<EventServices> x11::makeEventServices() {
  std::unique_ptr<Connection> connection = Connection::open();
  if (!connection) {
    return nullptr;
  }
  return std::make_unique<X11EventServices>(std::move(connection));
}

}  // namespace input

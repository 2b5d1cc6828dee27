// The event services of tuvane-input over a remote-desktop session (mutter's
// or the desktop portal's): the host's events become evdev buttons and keys,
// pixel scrolling, absolute positions on the main display and keysyms.
#include "input/dbus/remote_event_services.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <optional>
#include <string>
#include <vector>

#include "input/event_services.h"
#include "input/linux/evdev_keys.h"
#include "input/linux/held_buttons.h"
#include "input/linux/pixels.h"
#include "input/linux/utf16_joiner.h"

namespace input::dbus {
namespace {

class RemoteSource : public EventSource {};

struct RemoteEvent : Event {
  enum class Kind { Mouse, Wheel, Key };
  explicit RemoteEvent(Kind k) : kind(k) {}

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

// The keys pressed for modifier flags, in pressing order.
std::vector<std::uint32_t> modifierKeys(EventFlags flags) {
  std::vector<std::uint32_t> keys;
  const std::pair<EventFlags, std::uint16_t> table[] = {
      {kFlagShift, common::kEvdevLeftShift},
      {kFlagControl, common::kEvdevLeftControl},
      {kFlagAlternate, common::kEvdevLeftAlt},
      {kFlagCommand, common::kEvdevLeftMeta},
  };
  for (const auto& [flag, key] : table) {
    if ((flags & flag) != 0) {
      keys.push_back(key);
    }
  }
  return keys;
}

// The keysym that types a code point. The compositor looks the keysym up in
// the current layout and adds the Shift or AltGr its level needs; a keysym
// the layout lacks is dropped there, so nothing else is ever typed in its
// place.
std::uint32_t keysymFor(char32_t codePoint) {
  if (codePoint == U'\n') {
    return XKB_KEY_Return;
  }
  if (codePoint == U'\t') {
    return XKB_KEY_Tab;
  }
  return xkb_utf32_to_keysym(codePoint);
}

class RemoteEventServices : public EventServices {
 public:
  explicit RemoteEventServices(std::unique_ptr<RemoteInput> session)
      : session_(std::move(session)) {}

  // Lets go of whatever the host left pressed, then ends the session (which
  // the service handles after every event sent before).
  ~RemoteEventServices() override {
    if (session_->alive()) {
      for (MouseButton button : buttons_.releaseAll()) {
        session_->button(common::evdevButton(button), false);
      }
      for (std::uint32_t key : heldKeys_) {
        session_->keycode(key, false);
      }
    }
    session_.reset();
  }

  std::unique_ptr<EventSource> createSource(int /*stateId*/) override {
    return session_->alive() ? std::make_unique<RemoteSource>() : nullptr;
  }

  Rect mainDisplayBounds() override {
    if (!session_->alive()) {
      return Rect{};
    }
    return session_->mainDisplay();
  }

  EventPtr createMouseEvent(EventSource* /*source*/, EventType type, Point point,
                            MouseButton button) override {
    if (!session_->alive()) {
      return nullptr;
    }
    auto event = std::make_unique<RemoteEvent>(RemoteEvent::Kind::Mouse);
    event->mouseType = type;
    event->point = point;
    event->button = button;
    return event;
  }

  EventPtr createScrollWheelEvent(EventSource* /*source*/, int /*unit*/,
                                  std::uint32_t /*wheelCount*/, std::int32_t wheel1,
                                  std::int32_t wheel2, std::int32_t /*wheel3*/) override {
    if (!session_->alive()) {
      return nullptr;
    }
    auto event = std::make_unique<RemoteEvent>(RemoteEvent::Kind::Wheel);
    event->vertical = wheel1;
    event->horizontal = wheel2;
    return event;
  }

  EventPtr createKeyboardEvent(EventSource* /*source*/, std::uint16_t virtualKey,
                               bool down) override {
    if (!session_->alive()) {
      return nullptr;
    }
    auto event = std::make_unique<RemoteEvent>(RemoteEvent::Kind::Key);
    event->virtualKey = virtualKey;
    event->down = down;
    return event;
  }

  // Wayland carries no click count: receivers count clicks from the timing
  // of repeated presses themselves.
  void setClickState(Event& /*event*/, std::int64_t /*clicks*/) override {}

  void setFlags(Event& event, EventFlags flags) override {
    static_cast<RemoteEvent&>(event).flags = flags;
  }

  void setUnicodeString(Event& event, std::span<const char16_t> units) override {
    static_cast<RemoteEvent&>(event).text = std::u16string(units.begin(), units.end());
  }

  void post(Event& event) override {
    if (!session_->alive()) {
      return;
    }
    session_->settle();
    auto& e = static_cast<RemoteEvent&>(event);
    switch (e.kind) {
      case RemoteEvent::Kind::Mouse:
        postMouse(e);
        break;
      case RemoteEvent::Kind::Wheel:
        postWheel(e);
        break;
      case RemoteEvent::Kind::Key:
        e.text ? postText(e) : postKey(e);
        break;
    }
    session_->flush();
  }

  void release(EventPtr /*event*/) override {}

 private:
  void pressModifiers(const std::vector<std::uint32_t>& keys) {
    for (std::uint32_t key : keys) {
      session_->keycode(key, true);
    }
  }

  void releaseModifiers(const std::vector<std::uint32_t>& keys) {
    for (std::size_t i = keys.size(); i-- > 0;) {
      session_->keycode(keys[i], false);
    }
  }

  // A surrogate whose partner never came is typed as U+FFFD before any
  // other kind of event, so text and clicks keep their order.
  void flushText() { typeCodePoints(joiner_.flush()); }

  void postMouse(const RemoteEvent& e) {
    flushText();
    const Rect display = session_->mainDisplay();
    const common::Pixel pixel = common::pixelInside(e.point, display);
    const auto modifiers = modifierKeys(e.flags);
    pressModifiers(modifiers);
    session_->moveTo(pixel.x - display.x, pixel.y - display.y);
    if (const std::optional<bool> press = buttonTransition(e.mouseType)) {
      if (*press) {
        buttons_.press(e.button);
        session_->button(common::evdevButton(e.button), true);
      } else {
        // An up lets go of every button the server holds, not only the one
        // named: after a right press, the host's up may name the left one.
        for (MouseButton held : buttons_.release(e.button)) {
          session_->button(common::evdevButton(held), false);
        }
      }
    }
    releaseModifiers(modifiers);
  }

  void postWheel(const RemoteEvent& e) {
    flushText();
    if (e.vertical != 0 || e.horizontal != 0) {
      // The host's positive vertical scrolls up and positive horizontal
      // left; Wayland's positive axis values scroll down and right.
      session_->scroll(-static_cast<double>(e.horizontal), -static_cast<double>(e.vertical));
    }
  }

  void postKey(const RemoteEvent& e) {
    flushText();
    const std::optional<std::uint16_t> code = common::evdevKeyCode(e.virtualKey);
    if (!code) {
      return;
    }
    const auto modifiers = modifierKeys(e.flags);
    pressModifiers(modifiers);
    session_->keycode(*code, e.down);
    releaseModifiers(modifiers);
    std::erase(heldKeys_, *code);
    if (e.down) {
      heldKeys_.push_back(*code);
    }
  }

  // The key-down of a chunk types it whole; its key-up has nothing left to do.
  void postText(const RemoteEvent& e) {
    if (e.down) {
      typeCodePoints(joiner_.decode(*e.text));
    }
  }

  void typeCodePoints(const std::u32string& codePoints) {
    for (char32_t codePoint : codePoints) {
      const std::uint32_t keysym = keysymFor(codePoint);
      if (keysym == XKB_KEY_NoSymbol) {
        continue;
      }
      session_->keysym(keysym, true);
      session_->keysym(keysym, false);
    }
  }

  std::unique_ptr<RemoteInput> session_;
  common::HeldButtons buttons_;
  common::Utf16Joiner joiner_;
  std::vector<std::uint32_t> heldKeys_;
};

}  // namespace

std::unique_ptr<EventServices> makeRemoteEventServices(std::unique_ptr<RemoteInput> session) {
  return std::make_unique<RemoteEventServices>(std::move(session));
}

}  // namespace input::dbus

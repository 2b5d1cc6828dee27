// The event services of tuvane-input on GNOME: a mutter remote-desktop
// session posts pointer, wheel and key events, its screen cast of the primary
// monitor places the pointer, and DisplayConfig says where that monitor is.
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <optional>
#include <string>
#include <vector>

#include "input/event_services.h"
#include "input/gnome/gnome_backend.h"
#include "input/gnome/mutter_bus.h"
#include "input/gnome/mutter_display.h"
#include "input/gnome/mutter_display_config.h"
#include "input/gnome/mutter_session.h"
#include "input/linux/evdev_keys.h"
#include "input/linux/held_buttons.h"
#include "input/linux/pixels.h"
#include "input/linux/utf16_joiner.h"

namespace input::gnome {
namespace {

class GnomeSource : public EventSource {};

struct GnomeEvent : Event {
  enum class Kind { Mouse, Wheel, Key };
  explicit GnomeEvent(Kind k) : kind(k) {}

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

// The keysym that types a code point. Mutter looks the keysym up in the
// current layout and adds the Shift or AltGr its level needs; a keysym the
// layout lacks is dropped there, so nothing else is ever typed in its place.
std::uint32_t keysymFor(char32_t codePoint) {
  if (codePoint == U'\n') {
    return XKB_KEY_Return;
  }
  if (codePoint == U'\t') {
    return XKB_KEY_Tab;
  }
  return xkb_utf32_to_keysym(codePoint);
}

class GnomeEventServices : public EventServices {
 public:
  GnomeEventServices(std::unique_ptr<Bus> bus, std::unique_ptr<RemoteSession> session,
                     PrimaryMonitor primary)
      : bus_(std::move(bus)), session_(std::move(session)), primary_(std::move(primary)) {}

  // Lets go of whatever the host left pressed, then ends the session (which
  // mutter handles after every event sent before).
  ~GnomeEventServices() override {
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
    return session_->alive() ? std::make_unique<GnomeSource>() : nullptr;
  }

  Rect mainDisplayBounds() override {
    if (!session_->alive()) {
      return Rect{};
    }
    refreshPrimary();
    return primary_.bounds;
  }

  EventPtr createMouseEvent(EventSource* /*source*/, EventType type, Point point,
                            MouseButton button) override {
    if (!session_->alive()) {
      return nullptr;
    }
    auto event = std::make_unique<GnomeEvent>(GnomeEvent::Kind::Mouse);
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
    auto event = std::make_unique<GnomeEvent>(GnomeEvent::Kind::Wheel);
    event->vertical = wheel1;
    event->horizontal = wheel2;
    return event;
  }

  EventPtr createKeyboardEvent(EventSource* /*source*/, std::uint16_t virtualKey,
                               bool down) override {
    if (!session_->alive()) {
      return nullptr;
    }
    auto event = std::make_unique<GnomeEvent>(GnomeEvent::Kind::Key);
    event->virtualKey = virtualKey;
    event->down = down;
    return event;
  }

  // Wayland carries no click count: receivers count clicks from the timing
  // of repeated presses themselves.
  void setClickState(Event& /*event*/, std::int64_t /*clicks*/) override {}

  void setFlags(Event& event, EventFlags flags) override {
    static_cast<GnomeEvent&>(event).flags = flags;
  }

  void setUnicodeString(Event& event, std::span<const char16_t> units) override {
    static_cast<GnomeEvent&>(event).text = std::u16string(units.begin(), units.end());
  }

  void post(Event& event) override {
    if (!session_->alive()) {
      return;
    }
    session_->settle();
    auto& e = static_cast<GnomeEvent&>(event);
    switch (e.kind) {
      case GnomeEvent::Kind::Mouse:
        postMouse(e);
        break;
      case GnomeEvent::Kind::Wheel:
        postWheel(e);
        break;
      case GnomeEvent::Kind::Key:
        e.text ? postText(e) : postKey(e);
        break;
    }
    bus_->flush();
  }

  void release(EventPtr /*event*/) override {}

 private:
  // Reads the layout again after mutter said the monitors changed, and casts
  // the new primary monitor if it is another one.
  void refreshPrimary() {
    if (!session_->takeMonitorsChanged()) {
      return;
    }
    if (const auto state = fetchDisplayState(*bus_)) {
      if (auto primary = primaryMonitor(*state)) {
        primary_ = std::move(*primary);
        session_->follow(primary_.connector);
      }
    }
  }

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

  void postMouse(const GnomeEvent& e) {
    flushText();
    refreshPrimary();
    const common::Pixel pixel = common::pixelInside(e.point, primary_.bounds);
    const auto modifiers = modifierKeys(e.flags);
    pressModifiers(modifiers);
    session_->moveTo((pixel.x - primary_.bounds.x) * primary_.streamScale,
                     (pixel.y - primary_.bounds.y) * primary_.streamScale);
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

  void postWheel(const GnomeEvent& e) {
    flushText();
    if (e.vertical != 0 || e.horizontal != 0) {
      // The host's positive vertical scrolls up and positive horizontal
      // left; Wayland's positive axis values scroll down and right.
      session_->scroll(-static_cast<double>(e.horizontal), -static_cast<double>(e.vertical));
    }
  }

  void postKey(const GnomeEvent& e) {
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
  void postText(const GnomeEvent& e) {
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

  std::unique_ptr<Bus> bus_;
  std::unique_ptr<RemoteSession> session_;
  PrimaryMonitor primary_;
  common::HeldButtons buttons_;
  common::Utf16Joiner joiner_;
  std::vector<std::uint32_t> heldKeys_;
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
  return std::make_unique<GnomeEventServices>(std::move(bus), std::move(session), *primary);
}

}  // namespace input::gnome

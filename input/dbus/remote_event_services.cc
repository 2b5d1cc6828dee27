// The event services of tuvane-input over a remote-desktop session (mutter's
// or the desktop portal's): the host's events become evdev buttons and keys,
// pixel scrolling, absolute positions on the main display and keysyms.
#include "input/dbus/remote_event_services.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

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
#include "input/event_services.h"

namespace input::dbus {
namespace {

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

class RemoteEventServices : public common::RecordedEventServices, private common::MouseSink {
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
      for (std::uint32_t key : heldKeys_.releaseAll()) {
        session_->keycode(key, false);
      }
    }
    session_.reset();
  }

  Rect mainDisplayBounds() override {
    if (!session_->alive()) {
      return Rect{};
    }
    return session_->mainDisplay();
  }

 protected:
  bool reachable() const override { return session_->alive(); }

  void beforePost() override { session_->settle(); }

  void afterPost() override { session_->flush(); }

 private:
  void pressModifiers(const std::vector<std::uint16_t>& keys) {
    for (std::uint16_t key : keys) {
      session_->keycode(key, true);
    }
  }

  void releaseModifiers(const std::vector<std::uint16_t>& keys) {
    for (std::size_t i = keys.size(); i-- > 0;) {
      session_->keycode(keys[i], false);
    }
  }

  // A surrogate whose partner never came is typed as U+FFFD before any
  // other kind of event, so text and clicks keep their order.
  void flushText() { typeCodePoints(joiner_.flush()); }

  void postMouse(const common::RecordedEvent& e) override {
    flushText();
    common::postMouse(e, buttons_, *this);
  }

  void modifiersDown(EventFlags flags) override {
    mouseModifiers_ = common::modifierKeys(flags);
    pressModifiers(mouseModifiers_);
  }

  void modifiersUp() override { releaseModifiers(mouseModifiers_); }

  // The session places the pointer relative to the main display.
  void moveTo(Point point) override {
    const Rect display = session_->mainDisplay();
    const common::Pixel pixel = common::pixelInside(point, display);
    session_->moveTo(pixel.x - display.x, pixel.y - display.y);
  }

  void button(MouseButton button, bool down) override {
    session_->button(common::evdevButton(button), down);
  }

  void postWheel(const common::RecordedEvent& e) override {
    flushText();
    if (e.vertical != 0 || e.horizontal != 0) {
      // The host's positive vertical scrolls up and positive horizontal
      // left; Wayland's positive axis values scroll down and right.
      session_->scroll(-static_cast<double>(e.horizontal), -static_cast<double>(e.vertical));
    }
  }

  void postKey(const common::RecordedEvent& e) override {
    flushText();
    const std::optional<std::uint16_t> code = common::evdevKeyCode(e.virtualKey);
    if (!code) {
      return;
    }
    const auto modifiers = common::modifierKeys(e.flags);
    pressModifiers(modifiers);
    session_->keycode(*code, e.down);
    releaseModifiers(modifiers);
    heldKeys_.set(*code, e.down);
  }

  // The key-down of a chunk types it whole; its key-up has nothing left to do.
  void postText(const common::RecordedEvent& e) override {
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
  std::vector<std::uint16_t> mouseModifiers_;
  common::Utf16Joiner joiner_;
  common::HeldKeys heldKeys_;
};

}  // namespace

std::unique_ptr<EventServices> makeRemoteEventServices(std::unique_ptr<RemoteInput> session) {
  return std::make_unique<RemoteEventServices>(std::move(session));
}

}  // namespace input::dbus

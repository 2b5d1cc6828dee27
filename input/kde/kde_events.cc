// The event services of tuvane-input on KDE Plasma: KWin's fake input
// device posts pointer, wheel and key events; the seat's keyboard map says
// which key types which character.
#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "input/common/evdev_keys.h"
#include "input/common/held_buttons.h"
#include "input/common/held_keys.h"
#include "input/common/mouse_sink.h"
#include "input/common/pixels.h"
#include "input/common/recorded_events.h"
#include "input/common/utf16_joiner.h"
#include "input/event_services.h"
#include "input/kde/kde_backend.h"
#include "input/kde/kde_connection.h"
#include "input/kde/kde_layout.h"

namespace input::kde {
namespace {

class KdeEventServices : public common::RecordedEventServices, private common::MouseSink {
 public:
  explicit KdeEventServices(std::unique_ptr<Connection> connection)
      : connection_(std::move(connection)), layouts_(ActiveLayout::open()) {}

  // Lets go of whatever the host left pressed, so that a host that ends the
  // program mid-drag leaves no button or key stuck in KWin.
  ~KdeEventServices() override {
    for (MouseButton button : buttons_.releaseAll()) {
      connection_->button(common::evdevButton(button), false);
    }
    for (std::uint32_t key : heldKeys_.releaseAll()) {
      connection_->key(static_cast<std::uint16_t>(key), false);
    }
    connection_->flush();
  }

  Rect mainDisplayBounds() override {
    connection_->catchUp();
    bounds_ = connection_->primaryOutput();
    return bounds_.value_or(Rect{});
  }

 protected:
  bool reachable() const override { return connection_->usable(); }

  void afterPost() override { connection_->flush(); }

 private:
  // KWin keeps the modifier state itself from the keys it sees, so the
  // flags become real key presses around the event, released last first.
  void pressModifiers(const std::vector<std::uint16_t>& keys) {
    for (std::uint16_t key : keys) {
      connection_->key(key, true);
    }
  }

  void releaseModifiers(const std::vector<std::uint16_t>& keys) {
    for (std::size_t i = keys.size(); i-- > 0;) {
      connection_->key(keys[i], false);
    }
  }

  void postMouse(const common::RecordedEvent& e) override {
    flushText();
    common::postMouse(e, buttons_, *this);
    pace();
  }

  void modifiersDown(EventFlags flags) override {
    mouseModifiers_ = common::modifierKeys(flags);
    pressModifiers(mouseModifiers_);
  }

  void modifiersUp() override { releaseModifiers(mouseModifiers_); }

  void moveTo(Point point) override {
    const Rect bounds = bounds_ ? *bounds_ : mainDisplayBounds();
    const common::Pixel pixel = common::pixelInside(point, bounds);
    connection_->moveTo(pixel.x, pixel.y);
  }

  void button(MouseButton button, bool down) override {
    connection_->button(common::evdevButton(button), down);
  }

  // KWin takes wheel motion in pixels, so deltas pass unchanged; Wayland's
  // axes grow downward and rightward, the host's upward and leftward.
  void postWheel(const common::RecordedEvent& e) override {
    flushText();
    if (e.vertical != 0) {
      connection_->axis(WL_POINTER_AXIS_VERTICAL_SCROLL, -static_cast<double>(e.vertical));
    }
    if (e.horizontal != 0) {
      connection_->axis(WL_POINTER_AXIS_HORIZONTAL_SCROLL, -static_cast<double>(e.horizontal));
    }
    pace();
  }

  void postKey(const common::RecordedEvent& e) override {
    flushText();
    const std::optional<std::uint16_t> key = common::evdevKeyCode(e.virtualKey);
    if (!key) {
      return;
    }
    const std::vector<std::uint16_t> modifiers = common::modifierKeys(e.flags);
    pressModifiers(modifiers);
    connection_->key(*key, e.down);
    heldKeys_.set(*key, e.down);
    releaseModifiers(modifiers);
    pace();
  }

  // The key-down of a chunk types it whole; its key-up has nothing left to
  // do, since every character was pressed and released already.
  void postText(const common::RecordedEvent& e) override {
    if (e.down) {
      type(joiner_.decode(*e.text));
    }
  }

  // A surrogate whose partner never came is typed (as U+FFFD, if the layout
  // has it) before any other kind of event, so text and clicks keep order.
  void flushText() { type(joiner_.flush()); }

  // Every character the layout has is typed with its own key and level;
  // a character it lacks is left out rather than typed as another one.
  void type(const std::u32string& text) {
    if (text.empty()) {
      return;
    }
    connection_->catchUp();
    Keymap* keymap = connection_->keymap();
    if (keymap == nullptr) {
      return;
    }
    // A locked Caps Lock would change the case of letters whatever key and
    // level are chosen, so it is lifted for the text and locked again after.
    const std::uint32_t layout = activeLayout();
    const bool capsLocked = connection_->capsLocked();
    if (capsLocked) {
      tap(kEvdevCapsLock);
    }
    for (char32_t c : text) {
      if (const auto stroke = keymap->strokeFor(c, layout)) {
        pressModifiers(stroke->modifiers);
        tap(stroke->key);
        releaseModifiers(stroke->modifiers);
        pace();
      }
    }
    if (capsLocked) {
      tap(kEvdevCapsLock);
    }
  }

  // Asked for every chunk, since the user may switch layouts at any time.
  std::uint32_t activeLayout() {
    if (layouts_) {
      if (const auto layout = layouts_->current()) {
        return *layout;
      }
    }
    return connection_->layout();
  }

  void tap(std::uint16_t key) {
    connection_->key(key, true);
    connection_->key(key, false);
  }

  static constexpr std::uint16_t kEvdevCapsLock = 58;

  // KWin hands each event on to the focused client at once, and
  // libwayland-server closes a client whose socket stays full: the kernel's
  // send buffer (212,992 bytes by default, counted with each write's own
  // overhead). Typing 5,000 characters unpaced filled KWin's socket to foot
  // to 110 KB and more, up to the full buffer, which got foot disconnected.
  // So the program waits for KWin after every 32 characters (or pointer,
  // wheel and key events), and starts each such group at least 4 ms after
  // the one before: at most 8,000 a second. Read from the kernel's own count
  // of that socket's queue (sock_diag, some 300 times a second), the peak
  // was 17 KB at load 10 on two cores, and 44 KB (a fifth of the buffer)
  // once in three runs with three busy loops added at load 13
  // (bench/input/kde_type_bench.py).
  void pace() {
    if (++sincePause_ < kEventsPerPause) {
      return;
    }
    sincePause_ = 0;
    connection_->sync();
    std::this_thread::sleep_until(groupStarted_ + kPause);
    groupStarted_ = std::chrono::steady_clock::now();
  }

  static constexpr int kEventsPerPause = 32;
  static constexpr std::chrono::milliseconds kPause{4};

  std::chrono::steady_clock::time_point groupStarted_ = std::chrono::steady_clock::now();
  int sincePause_ = 0;
  std::unique_ptr<Connection> connection_;
  std::unique_ptr<ActiveLayout> layouts_;
  common::Utf16Joiner joiner_;
  common::HeldButtons buttons_;
  std::vector<std::uint16_t> mouseModifiers_;
  std::optional<Rect> bounds_;
  common::HeldKeys heldKeys_;
};

}  // namespace

std::unique_ptr<EventServices> makeEventServices() {
  auto connection = Connection::open();
  if (!connection) {
    return nullptr;
  }
  return std::make_unique<KdeEventServices>(std::move(connection));
}

}  // namespace input::kde

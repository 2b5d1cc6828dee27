/*
 * Opens a Wayland connection to the compositor, creates the fake input device on it and turns
 * pointer and key calls into protocol requests. open() runs bindGlobals() and then
 * waitForDevices(); what the compositor reports reaches the Connection's fields through the
 * Listeners callbacks, which run while roundtrip() or catchUp() dispatches events. The sending
 * methods only queue requests, so a caller needs flush() or sync() to be sure they leave. All of
 * them share usable_, which goes false on the first connection failure and stays so.
 */
#include "input/kde/kde_connection.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

namespace input::kde {
namespace {

using namespace std::chrono_literals;

// keyboard_key arrived in version 4 of the interface, absolute motion in 3.
constexpr std::uint32_t kFakeInputVersion = 4;
// Upper limits: global() binds the lower of these and the offered version, so a seat offered at
// version 9 is bound at 5, and no event arrives that the listener tables have no slot for.
constexpr std::uint32_t kSeatVersion = 5;
constexpr std::uint32_t kOutputVersion = 4;
constexpr std::uint32_t kXdgOutputVersion = 3;
constexpr std::uint32_t kBothDevices = WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD;

// How long KWin may take to give the seat the fake device, and how long the
// seat's clients then get to bind their new pointer and keyboard before the
// first event (events sent earlier are lost to them).
constexpr auto kDeviceWait = 2s;
constexpr auto kSettle = 300ms;

// Takes over `fd` and closes it on every path, also when the format is not XKB text or the mapping
// fails; the result is then null.
std::unique_ptr<Keymap> readKeymap(std::uint32_t format, int fd, std::uint32_t size) {
  std::unique_ptr<Keymap> keymap;
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      // The view points into the mapping and is valid only until the munmap below.
      keymap = Keymap::fromText(std::string_view(static_cast<const char*>(mapped), size));
      munmap(mapped, size);
    }
  }
  close(fd);
  return keymap;
}

}  // namespace

// libwayland calls these as plain functions with the Connection as `data`. The tables at the end
// are static because the library keeps a pointer to them, not a copy.
struct Connection::Listeners {
  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version) {
    auto* c = static_cast<Connection*>(data);
    const std::string_view which(interface);
    if (which == org_kde_kwin_fake_input_interface.name && version >= kFakeInputVersion) {
      // Only noted here, not bound: binding would create the device before bindGlobals() has seen
      // which devices the seat already had. A name of 0 later means that no suitable interface was
      // offered.
      c->fakeInputName_ = name;
    } else if (which == wl_seat_interface.name && c->seat_ == nullptr) {
      c->seatName_ = name;
      c->seat_ = static_cast<wl_seat*>(
          wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, kSeatVersion)));
      // The listener has to be in place before events are next dispatched, or the seat's first
      // capabilities event would be lost.
      wl_seat_add_listener(c->seat_, &kSeat, c);
    } else if (which == wl_output_interface.name) {
      c->outputs_.add(name,
                      static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface,
                                                               std::min(version, kOutputVersion))));
    } else if (which == zxdg_output_manager_v1_interface.name) {
      c->outputs_.setManager(static_cast<zxdg_output_manager_v1*>(
          wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface,
                           std::min(version, kXdgOutputVersion))));
    } else if (which == org_kde_kwin_keystate_interface.name && c->keyState_ == nullptr) {
      c->keyState_ = static_cast<org_kde_kwin_keystate*>(
          wl_registry_bind(registry, name, &org_kde_kwin_keystate_interface, 1));
      org_kde_kwin_keystate_add_listener(c->keyState_, &kKeyState, c);
      // Asks for the current state at once; otherwise Caps Lock would be unknown until it next
      // changed.
      org_kde_kwin_keystate_fetchStates(c->keyState_);
    } else if (which == kde_output_order_v1_interface.name) {
      c->outputs_.setOrder(static_cast<kde_output_order_v1*>(
          wl_registry_bind(registry, name, &kde_output_order_v1_interface, 1)));
    }
  }

  // The registry passes just a number, not the kind of global, so outputs_ is told of every
  // removal.
  static void globalRemove(void* data, wl_registry* /*registry*/, std::uint32_t name) {
    static_cast<Connection*>(data)->outputs_.remove(name);
  }

  // Each event carries the full set of devices, so it replaces the old value instead of adding to
  // it.
  static void capabilities(void* data, wl_seat* /*seat*/, std::uint32_t caps) {
    auto* c = static_cast<Connection*>(data);
    c->capabilities_ = caps;
  }

  // Handlers with nothing to do must still exist: libwayland aborts when an event arrives for a
  // null entry.
  static void seatName(void* /*data*/, wl_seat* /*seat*/, const char* /*name*/) {}

  static void keymap(void* data, wl_keyboard* /*keyboard*/, std::uint32_t format, int fd,
                     std::uint32_t size) {
    auto* c = static_cast<Connection*>(data);
    // An unreadable keymap leaves the previous one in use. A new one destroys the old, so a
    // pointer from Connection::keymap() must not be held across a call that dispatches events.
    if (auto fresh = readKeymap(format, fd, size)) {
      c->keymap_ = std::move(fresh);
    }
  }

  static void enter(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
                    wl_surface* /*surface*/, wl_array* /*keys*/) {}
  static void leave(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
                    wl_surface* /*surface*/) {}
  static void key(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
                  std::uint32_t /*time*/, std::uint32_t /*key*/, std::uint32_t /*state*/) {}

  static void modifiers(void* data, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
                        std::uint32_t /*depressed*/, std::uint32_t /*latched*/,
                        std::uint32_t /*locked*/, std::uint32_t group) {
    static_cast<Connection*>(data)->layout_ = group;
  }

  static void repeatInfo(void* /*data*/, wl_keyboard* /*keyboard*/, std::int32_t /*rate*/,
                         std::int32_t /*delay*/) {}

  static void keyStateChanged(void* data, org_kde_kwin_keystate* /*keyState*/, std::uint32_t key,
                              std::uint32_t state) {
    if (key == ORG_KDE_KWIN_KEYSTATE_KEY_CAPSLOCK) {
      static_cast<Connection*>(data)->capsLocked_ = state == ORG_KDE_KWIN_KEYSTATE_STATE_LOCKED;
    }
  }

  static constexpr wl_registry_listener kRegistry{global, globalRemove};
  static constexpr org_kde_kwin_keystate_listener kKeyState{keyStateChanged};
  static constexpr wl_seat_listener kSeat{capabilities, seatName};
  static constexpr wl_keyboard_listener kKeyboard{keymap, enter, leave, key, modifiers, repeatInfo};
};

std::unique_ptr<Connection> Connection::open() {
  // The constructor is private, so std::make_unique cannot be used.
  std::unique_ptr<Connection> c(new Connection());
  c->display_.reset(wl_display_connect(nullptr));
  if (!c->display_ || !c->bindGlobals()) {
    return nullptr;
  }
  c->waitForDevices();
  // Running out of time in waitForDevices() is no failure; only a lost connection gives null here.
  return c->usable_ ? std::move(c) : nullptr;
}

// Binds the seat and the outputs first, so that the seat's devices before
// this program's own one are known, then the fake input.
bool Connection::bindGlobals() {
  registry_ = wl_display_get_registry(display_.get());
  wl_registry_add_listener(registry_, &Listeners::kRegistry, this);
  // Two round trips are needed: the first delivers the globals, which global() binds, and the
  // second brings the first events of those new objects, such as the seat's capabilities.
  if (!roundtrip() || !roundtrip() || fakeInputName_ == 0) {
    return false;
  }
  // Must be read before the bind below, after which the seat may also count this program's own
  // device.
  hadDevices_ = (capabilities_ & kBothDevices) == kBothDevices;
  fakeInput_ = static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(
      registry_, fakeInputName_, &org_kde_kwin_fake_input_interface, kFakeInputVersion));
  // KWin ignores the events of a device that has not said who it is.
  org_kde_kwin_fake_input_authenticate(fakeInput_, "tuvane-input",
                                       "Types dictated text and moves the pointer");
  return roundtrip();
}

void Connection::waitForDevices() {
  const auto deadline = std::chrono::steady_clock::now() + kDeviceWait;
  // Each round trip dispatches any new capabilities. With the 20 ms pause that makes at most about
  // 100 tries in the 2 s.
  while (seat_ && (capabilities_ & kBothDevices) != kBothDevices &&
         std::chrono::steady_clock::now() < deadline && roundtrip()) {
    std::this_thread::sleep_for(20ms);
  }
  if (seat_ && (capabilities_ & WL_SEAT_CAPABILITY_KEYBOARD) != 0) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &Listeners::kKeyboard, this);
    // Brings in the keymap sent in answer to the new keyboard, so that keymap() can be used as
    // soon as open() returns.
    roundtrip();
  }
  // A seat that already had both devices has clients bound to them, so the pause is skipped.
  if (!hadDevices_) {
    std::this_thread::sleep_for(kSettle);
  }
}

bool Connection::roundtrip() {
  if (usable_ && wl_display_roundtrip(display_.get()) < 0) {
    usable_ = false;
  }
  return usable_;
}

Connection::~Connection() {
  if (!display_) {
    return;
  }
  // KWin drops a client's unread requests when it sees the socket close, so
  // wait until it has handled everything before going.
  if (usable_) {
    flush();
    roundtrip();
  }
  // Each proxy is checked on its own because open() can give up halfway, for example with a seat
  // bound but no fake input.
  if (keyboard_) {
    wl_keyboard_release(keyboard_);
  }
  if (fakeInput_) {
    org_kde_kwin_fake_input_destroy(fakeInput_);
  }
  if (keyState_) {
    // Version 1 has no destructor request; dropping the proxy is all.
    wl_proxy_destroy(reinterpret_cast<wl_proxy*>(keyState_));
  }
  if (seat_) {
    wl_seat_release(seat_);
  }
  if (registry_) {
    wl_registry_destroy(registry_);
  }
}

void Connection::catchUp() {
  if (!usable_) {
    return;
  }
  // wl_display_prepare_read() refuses while events are still queued, so those are dispatched
  // first. Once it succeeds, it must be matched by exactly one read or cancel.
  while (wl_display_prepare_read(display_.get()) != 0) {
    wl_display_dispatch_pending(display_.get());
  }
  pollfd fd{wl_display_get_fd(display_.get()), POLLIN, 0};
  // A timeout of 0 makes this a mere look at the socket; reading without data there could block.
  if (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0) {
    wl_display_read_events(display_.get());
  } else {
    wl_display_cancel_read(display_.get());
  }
  // Runs the callbacks for what was just read. A failed read leaves its error on the display, so
  // this check catches that as well.
  if (wl_display_dispatch_pending(display_.get()) < 0) {
    usable_ = false;
  }
}

void Connection::moveTo(int x, int y) {
  if (usable_) {
    // Wayland's fixed-point numbers count in 1/256: x = 100 is sent as 25600.
    org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput_, wl_fixed_from_int(x),
                                                    wl_fixed_from_int(y));
  }
}

void Connection::button(std::uint32_t evdevButton, bool down) {
  if (usable_) {
    org_kde_kwin_fake_input_button(
        fakeInput_, evdevButton,
        down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  }
}

void Connection::axis(std::uint32_t which, double pixels) {
  if (usable_) {
    org_kde_kwin_fake_input_axis(fakeInput_, which, wl_fixed_from_double(pixels));
  }
}

// Takes evdev codes as they are. XKB keycodes are 8 higher, so the A key is 30 here but 38 in a
// keymap.
void Connection::key(std::uint16_t evdevKey, bool down) {
  if (usable_) {
    org_kde_kwin_fake_input_keyboard_key(
        fakeInput_, evdevKey,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  }
}

// flush() comes first because it gives up on a socket that stays full; the round trip then waits
// for the answer without a time limit.
void Connection::sync() {
  flush();
  roundtrip();
}

void Connection::flush() {
  while (usable_) {
    if (wl_display_flush(display_.get()) >= 0) {
      return;
    }
    // EAGAIN only means that the socket took no more for now; any other error ends the connection.
    if (errno != EAGAIN) {
      usable_ = false;
      return;
    }
    // The socket is full: the compositor is busy with what came before.
    pollfd fd{wl_display_get_fd(display_.get()), POLLOUT, 0};
    // If no room appears within 5 s, the compositor counts as gone; otherwise the loop flushes the
    // rest.
    if (poll(&fd, 1, 5000) <= 0 || (fd.revents & (POLLERR | POLLHUP)) != 0) {
      usable_ = false;
    }
  }
}

}  // namespace input::kde

#include "input/wlroots/wlroots_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "input/wlroots/wlroots_connection.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace input::wlroots {

std::unique_ptr<VirtualKeyboard> VirtualKeyboard::create(Connection& connection,
                                                         const std::string& baseKeymap) {
  const std::optional<ModifierMasks> masks = modifierMasks(baseKeymap);
  if (!masks) {
    return nullptr;
  }
  zwp_virtual_keyboard_v1* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
      connection.keyboardManager(), connection.seat());
  std::unique_ptr<VirtualKeyboard> result(
      new VirtualKeyboard(connection, keyboard, baseKeymap, *masks));
  // A key event before any keymap is a protocol error, so the base keymap
  // goes first.
  if (!result->useKeymap(result->baseKeymap_)) {
    return nullptr;
  }
  return result;
}

VirtualKeyboard::VirtualKeyboard(Connection& connection, zwp_virtual_keyboard_v1* keyboard,
                                 std::string baseKeymap, ModifierMasks masks)
    : connection_(connection),
      keyboard_(keyboard),
      baseKeymap_(std::move(baseKeymap)),
      masks_(masks) {}

VirtualKeyboard::~VirtualKeyboard() {
  if (!held_.empty()) {
    useKeymap(baseKeymap_);
    for (std::uint32_t code : held_.releaseAll()) {
      sendKey(static_cast<std::uint16_t>(code), false);
    }
  }
  holdModifiers(0);
  zwp_virtual_keyboard_v1_destroy(keyboard_);
}

std::uint32_t VirtualKeyboard::now() const {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool VirtualKeyboard::useKeymap(const std::string& keymap) {
  if (current_ == &keymap) {
    return true;
  }
  const int fd = keymapFile(keymap);
  if (fd < 0) {
    return false;
  }
  zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                 static_cast<std::uint32_t>(keymap.size() + 1));
  close(fd);  // libwayland sent a duplicate of it
  current_ = &keymap;
  return true;
}

void VirtualKeyboard::sendKey(std::uint16_t evdevCode, bool down) {
  zwp_virtual_keyboard_v1_key(
      keyboard_, now(), evdevCode,
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  // A key typed under a text keymap is released within its chunk; only the
  // base keymap's named keys can be left down by the host.
  held_.set(evdevCode, down && current_ == &baseKeymap_);
}

void VirtualKeyboard::holdModifiers(EventFlags flags) { setModifierMask(masks_.maskOf(flags)); }

void VirtualKeyboard::key(std::uint16_t evdevCode, bool down, EventFlags flags) {
  if (!useKeymap(baseKeymap_)) {
    return;
  }
  // The virtual keyboard tracks no modifier state of its own: a receiver
  // sees exactly the state sent here, so it is set around the key.
  holdModifiers(flags);
  sendKey(evdevCode, down);
  holdModifiers(0);
  connection_.poll();
}

void VirtualKeyboard::useTextKeymapFor(std::u32string_view chunk) {
  // Each keymap change costs every receiver a keymap compilation, so the
  // keys change only for characters they lack.
  if (textKeys_.prepare(chunk) || textKeymap_.empty()) {
    textKeymap_ = textKeymap(textKeys_.keys());
    current_ = nullptr;
  }
  useKeymap(textKeymap_);
}

void VirtualKeyboard::setModifierMask(std::uint32_t mask) {
  if (mask != modifiers_) {
    zwp_virtual_keyboard_v1_modifiers(keyboard_, mask, 0, 0, 0);
    modifiers_ = mask;
  }
}

// Typing starts one chunk of up to 20 characters per period at most. A
// round trip per chunk keeps us in step with the compositor, but not with
// the receiver: typed at the compositor's pace, foot was dropped by sway
// after 400 to 3,300 characters, while the kernel showed no unread bytes on
// any client socket, so no client can see how far behind a receiver is. The
// period is the fastest pace at which foot kept up on the 2-core
// development machine shared with other builds (load 3 to 9): 3 ms per chunk
// still lost it; 4 ms did not, except once with three more busy processes
// on the two cores.
constexpr auto kChunkPeriod = std::chrono::milliseconds(4);

void VirtualKeyboard::waitForReaders() {
  const auto now = std::chrono::steady_clock::now();
  if (now < nextChunk_) {
    std::this_thread::sleep_until(nextChunk_);
  }
  nextChunk_ = std::max(now, nextChunk_) + kChunkPeriod;
}

void VirtualKeyboard::type(std::u32string_view text) {
  holdModifiers(0);
  constexpr std::size_t kChunk = 20;
  for (std::size_t start = 0; start < text.size(); start += kChunk) {
    const std::u32string_view chunk = text.substr(start, kChunk);
    useTextKeymapFor(chunk);
    for (char32_t c : chunk) {
      // Shift is held across keys of its level and let go before any other,
      // so that a line feed never becomes Shift+Return.
      const TextKey key = textKeys_.keyOf(c);
      if (key.code != 0) {
        setModifierMask(key.shifted ? kTextShiftMask : 0);
        sendKey(key.code, true);
        sendKey(key.code, false);
      }
    }
    setModifierMask(0);
    // After the round trip the compositor has handled the chunk and sent
    // its key events on to the receiver.
    if (!connection_.roundtrip()) {
      return;
    }
    waitForReaders();
  }
}

namespace {

struct SeatKeymap {
  std::string text;
};

void keymapArrived(void* data, wl_keyboard* /*keyboard*/, std::uint32_t format, int fd,
                   std::uint32_t size) {
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      const auto* bytes = static_cast<const char*>(mapped);
      static_cast<SeatKeymap*>(data)->text.assign(bytes, strnlen(bytes, size));
      munmap(mapped, size);
    }
  }
  close(fd);
}

void enter(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
           wl_surface* /*surface*/, wl_array* /*keys*/) {}
void leave(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
           wl_surface* /*surface*/) {}
void keyEvent(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
              std::uint32_t /*time*/, std::uint32_t /*key*/, std::uint32_t /*state*/) {}
void modifiersEvent(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
                    std::uint32_t /*depressed*/, std::uint32_t /*latched*/,
                    std::uint32_t /*locked*/, std::uint32_t /*group*/) {}
void repeatInfo(void* /*data*/, wl_keyboard* /*keyboard*/, std::int32_t /*rate*/,
                std::int32_t /*delay*/) {}

}  // namespace

std::string seatKeymap(Connection& connection) {
  if ((connection.seatCapabilities() & WL_SEAT_CAPABILITY_KEYBOARD) == 0) {
    return {};
  }
  static const wl_keyboard_listener kListener{&keymapArrived, &enter,          &leave,
                                              &keyEvent,      &modifiersEvent, &repeatInfo};
  SeatKeymap keymap;
  wl_keyboard* keyboard = wl_seat_get_keyboard(connection.seat());
  wl_keyboard_add_listener(keyboard, &kListener, &keymap);
  connection.roundtrip();
  if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
    wl_keyboard_release(keyboard);
  } else {
    wl_keyboard_destroy(keyboard);
  }
  return keymap.text;
}

}  // namespace input::wlroots

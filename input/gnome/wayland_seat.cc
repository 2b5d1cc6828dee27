#include "input/gnome/wayland_seat.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace input::gnome {
namespace {

// Version 5 adds wl_seat.release; capabilities are in every version.
constexpr std::uint32_t kSeatVersion = 5;

// The keyboard of this client has no focus: only its keymap matters.
void enter(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
           wl_surface* /*surface*/, wl_array* /*keys*/) {}
void leave(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
           wl_surface* /*surface*/) {}
void key(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
         std::uint32_t /*time*/, std::uint32_t /*key*/, std::uint32_t /*state*/) {}
void modifiers(void* /*data*/, wl_keyboard* /*keyboard*/, std::uint32_t /*serial*/,
               std::uint32_t /*depressed*/, std::uint32_t /*latched*/, std::uint32_t /*locked*/,
               std::uint32_t /*group*/) {}
void repeatInfo(void* /*data*/, wl_keyboard* /*keyboard*/, std::int32_t /*rate*/,
                std::int32_t /*delay*/) {}

}  // namespace

std::unique_ptr<SeatWatch> SeatWatch::connect() {
  // Without it libwayland would try "wayland-0", which may be another
  // compositor than the mutter whose session this is.
  if (std::getenv("WAYLAND_DISPLAY") == nullptr) {  // NOLINT(concurrency-mt-unsafe)
    return nullptr;
  }
  std::unique_ptr<SeatWatch> watch(new SeatWatch());
  watch->display_ = wl_display_connect(nullptr);
  if (watch->display_ == nullptr) {
    return nullptr;
  }
  watch->registry_ = wl_display_get_registry(watch->display_);
  wl_registry_add_listener(watch->registry_, &kRegistry, watch.get());
  // The first round trip brings the globals, the second the seat's devices.
  if (wl_display_roundtrip(watch->display_) < 0 || watch->seat_ == nullptr ||
      wl_display_roundtrip(watch->display_) < 0) {
    return nullptr;
  }
  watch->hadKeyboard_ = (watch->capabilities_ & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (watch->hadKeyboard_ && !watch->bindKeyboard()) {
    return nullptr;
  }
  return watch;
}

SeatWatch::~SeatWatch() {
  if (keyboard_ != nullptr) {
    wl_keyboard_release(keyboard_);
  }
  if (seat_ != nullptr && wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION) {
    wl_seat_release(seat_);
  } else if (seat_ != nullptr) {
    wl_seat_destroy(seat_);
  }
  if (registry_ != nullptr) {
    wl_registry_destroy(registry_);
  }
  if (display_ != nullptr) {
    wl_display_disconnect(display_);
  }
}

bool SeatWatch::waitForKeyboard(std::chrono::steady_clock::time_point deadline) {
  while ((capabilities_ & WL_SEAT_CAPABILITY_KEYBOARD) == 0) {
    if (!readEvents(deadline)) {
      return false;
    }
  }
  return true;
}

bool SeatWatch::bindKeyboard() {
  static constexpr wl_keyboard_listener kKeyboard{&SeatWatch::keymap, enter,     leave, key,
                                                  modifiers,          repeatInfo};
  if (keyboard_ == nullptr) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &kKeyboard, this);
  }
  // Mutter sends the keymap in answer to the request.
  return wl_display_roundtrip(display_) >= 0;
}

void SeatWatch::catchUp() {
  if (keyboard_ != nullptr) {
    readEvents(std::chrono::steady_clock::now());
  }
}

void SeatWatch::keymap(void* data, wl_keyboard* /*keyboard*/, std::uint32_t format, int fd,
                       std::uint32_t size) {
  auto* watch = static_cast<SeatWatch*>(data);
  // A keymap that cannot be read leaves every keysym to mutter.
  watch->keysyms_.reset();
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      // The size counts the text's terminating NUL.
      const auto* text = static_cast<const char*>(mapped);
      watch->keysyms_ = keysymsOf(std::string_view(text, strnlen(text, size)));
      munmap(mapped, size);
    }
  }
  close(fd);
}

// Waits for what mutter sends, at most until `deadline`, and handles it.
bool SeatWatch::readEvents(std::chrono::steady_clock::time_point deadline) {
  while (wl_display_prepare_read(display_) != 0) {
    if (wl_display_dispatch_pending(display_) < 0) {
      return false;
    }
  }
  wl_display_flush(display_);
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd fd{wl_display_get_fd(display_), POLLIN, 0};
  if (poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0) {
    wl_display_cancel_read(display_);
    return false;
  }
  return wl_display_read_events(display_) == 0 && wl_display_dispatch_pending(display_) >= 0;
}

void SeatWatch::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
  auto* watch = static_cast<SeatWatch*>(data);
  if (watch->seat_ == nullptr && std::strcmp(interface, wl_seat_interface.name) == 0) {
    watch->seat_ = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, kSeatVersion)));
    wl_seat_add_listener(watch->seat_, &kSeat, watch);
  }
}

void SeatWatch::globalRemove(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

void SeatWatch::capabilities(void* data, wl_seat* /*seat*/, std::uint32_t caps) {
  static_cast<SeatWatch*>(data)->capabilities_ = caps;
}

void SeatWatch::seatName(void* /*data*/, wl_seat* /*seat*/, const char* /*name*/) {}

}  // namespace input::gnome

// The Wayland seat as mutter's clients see it: whether it has a keyboard.
// A remote-desktop session's virtual keyboard reaches a client only once the
// seat announced it and the client bound it; keys sent earlier are lost.
#pragma once

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "input/gnome/keymap_keysyms.h"

namespace input::gnome {

class SeatWatch {
 public:
  // Connects to the display WAYLAND_DISPLAY names and reads the seat's
  // devices. Null when there is no display or it has no seat.
  static std::unique_ptr<SeatWatch> connect();

  SeatWatch(const SeatWatch&) = delete;
  SeatWatch& operator=(const SeatWatch&) = delete;
  ~SeatWatch();

  // Whether the seat had a keyboard when this watch connected.
  bool hadKeyboard() const { return hadKeyboard_; }
  // Waits until the seat has a keyboard, at most until `deadline`; false
  // when it had none by then or the display went away.
  bool waitForKeyboard(std::chrono::steady_clock::time_point deadline);

  // Reads the seat's keymap (and, later, each new one) through a keyboard
  // of this client's own; false when the display went away.
  bool bindKeyboard();
  // Handles what mutter sent meanwhile (a new keymap), without waiting.
  void catchUp();
  // Whether the seat's keymap is known and no key of it carries `keysym`.
  bool lacks(std::uint32_t keysym) const { return keysyms_ && !keysyms_->contains(keysym); }

 private:
  SeatWatch() = default;
  bool readEvents(std::chrono::steady_clock::time_point deadline);
  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version);
  static void globalRemove(void* data, wl_registry* registry, std::uint32_t name);
  static void capabilities(void* data, wl_seat* seat, std::uint32_t caps);
  static void seatName(void* data, wl_seat* seat, const char* name);
  static void keymap(void* data, wl_keyboard* keyboard, std::uint32_t format, int fd,
                     std::uint32_t size);

  static constexpr wl_registry_listener kRegistry{global, globalRemove};
  static constexpr wl_seat_listener kSeat{capabilities, seatName};

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  std::optional<Keysyms> keysyms_;
  std::uint32_t capabilities_ = 0;
  bool hadKeyboard_ = false;
};

}  // namespace input::gnome

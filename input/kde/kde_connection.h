// One Wayland connection to KWin with the fake input device, the seat's
// keyboard map and the outputs.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "fake-input-client-protocol.h"
#include "input/event_services.h"
#include "input/kde/kde_keymap.h"
#include "input/kde/kde_outputs.h"
#include "keystate-client-protocol.h"

namespace input::kde {

class Connection {
 public:
  // Connects to the display WAYLAND_DISPLAY names and binds KWin's fake
  // input, then waits until the seat shows the new device. Null, with
  // nothing printed, when there is no display or no granted fake input.
  static std::unique_ptr<Connection> open();

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // False once the compositor has gone away; every request is then dropped.
  bool usable() const { return usable_; }

  // Reads whatever the compositor sent meanwhile (output and keymap changes)
  // without waiting.
  void catchUp();

  std::optional<Rect> primaryOutput() const { return outputs_.primary(); }
  // The seat's keyboard map, or null before the compositor sent one.
  Keymap* keymap() const { return keymap_.get(); }
  // The active layout, as far as the compositor told this client.
  std::uint32_t layout() const { return layout_; }
  // Whether Caps Lock is locked, as KWin's key state reports it (false when
  // that interface is not granted).
  bool capsLocked() const { return capsLocked_; }

  void moveTo(int x, int y);
  void button(std::uint32_t evdevButton, bool down);
  // axis: 0 vertical, 1 horizontal (wl_pointer axes); value in pixels,
  // positive down or right.
  void axis(std::uint32_t axis, double pixels);
  void key(std::uint16_t evdevKey, bool down);

  // Sends every queued request, waiting while the socket is full.
  void flush();
  // Sends everything and waits until KWin has handled it.
  void sync();

  struct Listeners;

 private:
  Connection() = default;
  bool bindGlobals();
  void waitForDevices();
  bool roundtrip();

  struct DisplayCloser {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
  };
  // First member, so it is closed last, after every proxy of it is gone.
  std::unique_ptr<wl_display, DisplayCloser> display_;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  org_kde_kwin_fake_input* fakeInput_ = nullptr;
  org_kde_kwin_keystate* keyState_ = nullptr;
  std::uint32_t fakeInputName_ = 0;
  std::uint32_t seatName_ = 0;
  std::uint32_t capabilities_ = 0;
  // Whether the seat had a pointer and a keyboard before this program's
  // device: if not, its clients need a moment to pick the new ones up.
  bool hadDevices_ = false;
  Outputs outputs_;
  std::unique_ptr<Keymap> keymap_;
  std::uint32_t layout_ = 0;
  bool capsLocked_ = false;
  bool usable_ = true;

  friend struct Listeners;
};

}  // namespace input::kde

// A remote-desktop session that takes evdev keys and buttons, keysyms, pixel
// scrolling and absolute pointer positions on one display: what mutter's
// RemoteDesktop and the desktop portal's RemoteDesktop both offer.
#pragma once

#include <cstdint>

#include "input/event_services.h"

namespace input::dbus {

class RemoteInput {
 public:
  RemoteInput() = default;
  RemoteInput(const RemoteInput&) = delete;
  RemoteInput& operator=(const RemoteInput&) = delete;
  virtual ~RemoteInput() = default;

  // Handles the signals that arrived. False once the session or the
  // connection is gone: nothing more can be posted.
  virtual bool alive() = 0;
  // Lets the virtual devices settle once, before the first event.
  virtual void settle() = 0;
  // The main display's rectangle in the global layout, read anew when the
  // service said it changed.
  virtual Rect mainDisplay() = 0;

  virtual void keycode(std::uint32_t evdevCode, bool down) = 0;
  virtual void keysym(std::uint32_t keysym, bool down) = 0;
  virtual void button(std::uint32_t evdevButton, bool down) = 0;
  // Pixels, Wayland's signs: positive dx scrolls right, positive dy down.
  virtual void scroll(double dx, double dy) = 0;
  // A pixel of the main display, from its top-left corner.
  virtual void moveTo(double x, double y) = 0;
  // Waits until everything posted has been written to the bus.
  virtual void flush() = 0;
};

}  // namespace input::dbus

// Which pointer buttons a backend has pressed on the display server.
//
// The injector's logic records one held button and clears it on every
// "mouseUp", whichever button that names: a right press followed by an up
// without "button" posts a left up. A server that saw the right press would
// keep the right button held, turning every later move into a right drag and
// swallowing the host's next right click. Backends therefore track what the
// server really holds and release all of it on any up.
#pragma once

#include <array>
#include <vector>

#include "input/event_services.h"

namespace input::common {

class HeldButtons {
 public:
  // Records a press of `button`.
  void press(MouseButton button);

  // The buttons to release for an up of `button`: that button when held,
  // then every other held button, in a fixed order. Afterwards none is held.
  std::vector<MouseButton> release(MouseButton button);

  // Every held button, for a backend that lets go of all at exit.
  std::vector<MouseButton> releaseAll();

  bool holds(MouseButton button) const;

 private:
  std::array<bool, 3> held_{};
};

}  // namespace input::common

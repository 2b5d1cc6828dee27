// Which pointer buttons the display server holds for this program.
#pragma once

#include <vector>

#include "input/event_services.h"

namespace input::common {

class HeldButtons {
 public:
  // Records a press of `button`.
  void press(MouseButton button);
  // The buttons to release for an up event of `button` so that afterwards
  // the server holds none: `button` if held, then every other held one.
  std::vector<MouseButton> releaseFor(MouseButton button);
  // Every held button; nothing is held afterwards.
  std::vector<MouseButton> releaseAll();

 private:
  std::vector<MouseButton> held_;
};

}  // namespace input::common

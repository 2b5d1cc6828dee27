#include "input/linux/held_buttons.h"

#include <algorithm>

namespace input::common {

void HeldButtons::press(MouseButton button) {
  if (std::find(held_.begin(), held_.end(), button) == held_.end()) {
    held_.push_back(button);
  }
}

std::vector<MouseButton> HeldButtons::releaseFor(MouseButton button) {
  std::vector<MouseButton> out;
  if (std::find(held_.begin(), held_.end(), button) != held_.end()) {
    out.push_back(button);
  }
  for (MouseButton other : held_) {
    if (other != button) {
      out.push_back(other);
    }
  }
  held_.clear();
  return out;
}

std::vector<MouseButton> HeldButtons::releaseAll() {
  std::vector<MouseButton> out;
  out.swap(held_);
  return out;
}

}  // namespace input::common

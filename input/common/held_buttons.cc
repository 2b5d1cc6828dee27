#include "input/common/held_buttons.h"

#include <cstddef>

namespace input::common {
namespace {

constexpr std::array<MouseButton, 3> kButtons{MouseButton::Left, MouseButton::Right,
                                              MouseButton::Center};

std::size_t slot(MouseButton button) {
  switch (button) {
    case MouseButton::Right:
      return 1;
    case MouseButton::Center:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

void HeldButtons::press(MouseButton button) { held_[slot(button)] = true; }

std::vector<MouseButton> HeldButtons::release(MouseButton button) {
  std::vector<MouseButton> released;
  if (holds(button)) {
    released.push_back(button);
    held_[slot(button)] = false;
  }
  for (MouseButton other : releaseAll()) {
    released.push_back(other);
  }
  return released;
}

std::vector<MouseButton> HeldButtons::releaseAll() {
  std::vector<MouseButton> released;
  for (MouseButton button : kButtons) {
    if (holds(button)) {
      released.push_back(button);
      held_[slot(button)] = false;
    }
  }
  return released;
}

bool HeldButtons::holds(MouseButton button) const { return held_[slot(button)]; }

}  // namespace input::common

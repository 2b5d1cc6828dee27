#include "input/common/held_keys.h"

#include <algorithm>
#include <utility>

namespace input::common {

void HeldKeys::set(std::uint32_t code, bool down) {
  std::erase(held_, code);
  if (down) {
    held_.push_back(code);
  }
}

std::vector<std::uint32_t> HeldKeys::releaseAll() { return std::exchange(held_, {}); }

}  // namespace input::common

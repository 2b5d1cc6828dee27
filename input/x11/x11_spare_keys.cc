#include "input/x11/x11_spare_keys.h"

#include <algorithm>

namespace input::x11 {

SpareKeyPool::SpareKeyPool(std::vector<std::uint8_t> keyCodes, SpareKeyHost& host,
                           std::chrono::milliseconds rebindGuard)
    : host_(host), rebindGuard_(rebindGuard) {
  for (std::uint8_t keyCode : keyCodes) {
    slots_.push_back(Slot{keyCode, 0, SteadyTime{}});
  }
}

SpareKeyPool::Slot& SpareKeyPool::leastRecentlyPressed() {
  return *std::min_element(slots_.begin(), slots_.end(),
                           [](const Slot& a, const Slot& b) { return a.lastPress < b.lastPress; });
}

std::optional<std::uint8_t> SpareKeyPool::keyFor(KeySymbol symbol) {
  if (slots_.empty()) {
    return std::nullopt;
  }
  auto bound = std::find_if(slots_.begin(), slots_.end(),
                            [symbol](const Slot& slot) { return slot.symbol == symbol; });
  if (bound == slots_.end()) {
    Slot& slot = leastRecentlyPressed();
    if (slot.symbol != 0 && host_.now() < slot.lastPress + rebindGuard_) {
      host_.sleepUntil(slot.lastPress + rebindGuard_);
    }
    host_.bind(slot.keyCode, symbol);
    slot.symbol = symbol;
    bound = slots_.begin() + (&slot - slots_.data());
  }
  bound->lastPress = host_.now();
  return bound->keyCode;
}

void SpareKeyPool::restoreAll() {
  for (Slot& slot : slots_) {
    if (slot.symbol == 0) {
      continue;
    }
    if (host_.now() < slot.lastPress + rebindGuard_) {
      host_.sleepUntil(slot.lastPress + rebindGuard_);
    }
    host_.restore(slot.keyCode);
    slot.symbol = 0;
  }
}

bool SpareKeyPool::owns(std::uint8_t keyCode) const {
  return std::any_of(slots_.begin(), slots_.end(),
                     [keyCode](const Slot& slot) { return slot.keyCode == keyCode; });
}

}  // namespace input::x11

#include "input/x11/x11_spare_keys.h"

#include <algorithm>
#include <utility>

namespace input::x11 {

SpareKeyPool::SpareKeyPool(const std::vector<std::uint8_t>& keyCodes, int levels,
                           SpareKeyHost& host, std::chrono::milliseconds rebindGuard)
    : host_(host), rebindGuard_(rebindGuard) {
  // Plain slots first: while they last, no Shift is pressed.
  for (int level = 0; level < std::clamp(levels, 1, 2); ++level) {
    for (std::uint8_t keyCode : keyCodes) {
      slots_.push_back(Slot{SpareKey{keyCode, level == 1}, 0, SteadyTime{}});
    }
  }
}

SpareKeyPool::Slot& SpareKeyPool::leastRecentlyPressed() {
  // Unbound slots first, plain before shifted (their order in slots_).
  return *std::min_element(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) {
    return std::pair(a.symbol != 0, a.lastPress) < std::pair(b.symbol != 0, b.lastPress);
  });
}

void SpareKeyPool::waitForGuard(const Slot& slot, std::chrono::milliseconds guard) {
  if (slot.symbol != 0 && host_.now() < slot.lastPress + guard) {
    host_.sleepUntil(slot.lastPress + guard);
  }
}

// A key code carries both levels in one binding; the level not being
// replaced keeps its symbol, and an unbound level repeats the other so that
// Shift never changes what a key types.
void SpareKeyPool::bind(Slot& slot, KeySymbol symbol) {
  waitForGuard(slot, rebindGuard_);
  slot.symbol = symbol;
  KeySymbol plain = 0;
  KeySymbol shifted = 0;
  for (const Slot& other : slots_) {
    if (other.key.keyCode == slot.key.keyCode) {
      (other.key.shifted ? shifted : plain) = other.symbol;
    }
  }
  host_.bind(slot.key.keyCode, plain != 0 ? plain : shifted, shifted != 0 ? shifted : plain);
}

std::optional<SpareKey> SpareKeyPool::keyFor(KeySymbol symbol) {
  if (slots_.empty()) {
    return std::nullopt;
  }
  auto found = std::find_if(slots_.begin(), slots_.end(),
                            [symbol](const Slot& slot) { return slot.symbol == symbol; });
  Slot& slot = found != slots_.end() ? *found : leastRecentlyPressed();
  if (found == slots_.end()) {
    bind(slot, symbol);
  }
  slot.lastPress = host_.now();
  return slot.key;
}

void SpareKeyPool::restoreAll(std::chrono::milliseconds guard) {
  for (Slot& slot : slots_) {
    if (slot.symbol == 0) {
      continue;
    }
    for (Slot& sibling : slots_) {
      if (sibling.key.keyCode == slot.key.keyCode) {
        waitForGuard(sibling, guard);
        sibling.symbol = 0;
        sibling.lastPress = SteadyTime{};
      }
    }
    host_.restore(slot.key.keyCode);
  }
}

bool SpareKeyPool::owns(std::uint8_t keyCode) const {
  return std::any_of(slots_.begin(), slots_.end(),
                     [keyCode](const Slot& slot) { return slot.key.keyCode == keyCode; });
}

}  // namespace input::x11

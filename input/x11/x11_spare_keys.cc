#include "input/x11/x11_spare_keys.h"

#include <algorithm>
#include <array>
#include <utility>

namespace input::x11 {

SpareKeyPool::SpareKeyPool(const std::vector<std::uint8_t>& keyCodes, int levels,
                           SpareKeyHost& host, std::chrono::milliseconds rebindGuard,
                           std::chrono::microseconds readTime)
    : host_(host),
      rebindGuard_(rebindGuard),
      readTime_(readTime),
      levels_(levels >= 4 ? 4 : std::clamp(levels, 1, 2)) {
  // Lower levels first: while plain slots last, no modifier is pressed.
  for (int level = 0; level < levels_; ++level) {
    for (std::uint8_t keyCode : keyCodes) {
      slots_.push_back(Slot{SpareKey{keyCode, static_cast<std::uint8_t>(level)}, 0, SteadyTime{}});
    }
  }
}

SpareKeyPool::Slot& SpareKeyPool::leastRecentlyRead() {
  // Unbound slots first, plain before shifted (their order in slots_).
  return *std::min_element(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) {
    return std::pair(a.symbol != 0, a.lastRead) < std::pair(b.symbol != 0, b.lastRead);
  });
}

// A receiver that fell behind reads this press once it has read the ones
// before it; one that kept up reads it as soon as it is made.
SteadyTime SpareKeyPool::press() {
  backlogEnd_ = std::max(backlogEnd_, host_.now()) + readTime_;
  return backlogEnd_;
}

void SpareKeyPool::countPress() { press(); }

// How long a receiver that takes questions may take to answer one beyond
// the guard: a receiver stalled behind keys answers once it has read them.
constexpr std::chrono::seconds kPatience{2};

void SpareKeyPool::waitForGuard(const Slot& slot, std::chrono::milliseconds guard) {
  if (slot.symbol == 0 || slot.lastPress <= confirmed_) {
    return;
  }
  const SteadyTime slowest = slot.lastRead + guard;
  if (asksReceiver_) {
    const SteadyTime asked = host_.now();
    if (host_.receiverCaughtUp(std::max(slowest, asked + kPatience))) {
      confirmed_ = asked;
      return;
    }
    asksReceiver_ = false;
  }
  if (host_.now() < slowest) {
    host_.sleepUntil(slowest);
  }
}

// A key code carries all its levels in one binding; the levels not being
// replaced keep their symbols, and an unbound level repeats its Shift
// partner, else the first bound level, so that a modifier never changes
// what a key types.
void SpareKeyPool::bind(Slot& slot, KeySymbol symbol) {
  waitForGuard(slot, rebindGuard_);
  slot.symbol = symbol;
  std::array<KeySymbol, 4> symbols{};
  for (const Slot& other : slots_) {
    if (other.key.keyCode == slot.key.keyCode) {
      symbols.at(other.key.level) = other.symbol;
    }
  }
  const std::span<KeySymbol> bound(symbols.data(), static_cast<std::size_t>(levels_));
  const KeySymbol first =
      *std::find_if(bound.begin(), bound.end(), [](KeySymbol s) { return s != 0; });
  std::array<KeySymbol, 4> filled = symbols;
  for (std::size_t level = 0; level < bound.size(); ++level) {
    if (filled.at(level) == 0) {
      const std::size_t other = level ^ 1U;
      const KeySymbol partner = other < bound.size() ? symbols.at(other) : 0;
      filled.at(level) = partner != 0 ? partner : first;
    }
  }
  host_.bind(slot.key.keyCode, std::span<const KeySymbol>(filled.data(), bound.size()));
}

std::optional<SpareKey> SpareKeyPool::keyFor(KeySymbol symbol) {
  if (slots_.empty()) {
    return std::nullopt;
  }
  auto found = std::find_if(slots_.begin(), slots_.end(),
                            [symbol](const Slot& slot) { return slot.symbol == symbol; });
  Slot& slot = found != slots_.end() ? *found : leastRecentlyRead();
  if (found == slots_.end()) {
    bind(slot, symbol);
  }
  slot.lastPress = host_.now();
  slot.lastRead = press();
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
        sibling.lastRead = SteadyTime{};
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

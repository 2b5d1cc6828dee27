#include "input/dbus/pacer.h"

#include <thread>

namespace input::dbus {
namespace {

// How long the virtual devices take to reach the clients, where nothing
// tells. Measured on headless mutter 43 on two busy cores (load average 8): a
// client had its new keyboard and focus 130 to 250 ms after Start; keys sent
// earlier were lost.
constexpr std::chrono::milliseconds kSettleTime{500};

}  // namespace

bool Pacer::settle() {
  if (settled_) {
    return true;
  }
  settled_ = true;
  const bool answered = roundTrip();
  if (!deviceWait_ || !deviceWait_(startedAt_)) {
    std::this_thread::sleep_until(startedAt_ + kSettleTime);
  }
  return answered;
}

}  // namespace input::dbus

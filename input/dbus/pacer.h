// Keeps a remote-desktop service's event stream in step with the service:
// the virtual devices must settle once before the first event, and events go
// out without waiting for replies but never too many ahead.
#pragma once

#include <chrono>
#include <functional>

namespace input::dbus {

class Pacer {
 public:
  // `roundTrip` waits until the service has handled everything sent so far;
  // false when it no longer answers.
  explicit Pacer(std::function<bool()> roundTrip) : roundTrip_(std::move(roundTrip)) {}

  // The session started now: its devices appear from here on.
  void started() { startedAt_ = std::chrono::steady_clock::now(); }

  // After each event sent. False when the service stopped answering, which
  // counts as gone: waiting on it for every few events would hold the host's
  // commands for minutes.
  bool sent() {
    if (++unanswered_ < kEventsPerRoundTrip) {
      return true;
    }
    return roundTrip();
  }

  // The virtual devices appear only when the session starts, and a client
  // loses what comes before it has picked them up: waits out the rest of the
  // settling time once, before the first event. False as sent().
  bool settle();

 private:
  bool roundTrip() {
    unanswered_ = 0;
    return roundTrip_();
  }

  // A flood of events would keep the service's main loop from its other
  // work (adding the devices to the seat, serving the clients) until the
  // flood is over, and fills the compositor's socket to the receiver, which
  // the compositor closes once the kernel's send buffer (212,992 bytes) is
  // full. Each round trip empties the service's queue and leaves it idle
  // for the reply's way back, so fewer of them type faster: on headless
  // mutter 43 at load 10 to 12 on two cores, the mixed text went from a
  // median of 1,240 characters/s (a round trip every 64 events) to 1,550
  // (every 256), mutter's socket to foot peaking at 45 KB, a fifth of the
  // buffer, and at 98 KB without round trips (bench/input/gnome_type_bench.py).
  static constexpr int kEventsPerRoundTrip = 256;

  std::function<bool()> roundTrip_;
  std::chrono::steady_clock::time_point startedAt_ = std::chrono::steady_clock::now();
  int unanswered_ = 0;
  bool settled_ = false;
};

}  // namespace input::dbus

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

  // Waits until the devices of a session started at the time given reached
  // the clients: a condition the service lets us watch, in place of the
  // fixed settling time. False when the condition cannot tell: the fixed
  // time then applies.
  using DeviceWait = std::function<bool(std::chrono::steady_clock::time_point)>;
  void waitForDevicesWith(DeviceWait wait) { deviceWait_ = std::move(wait); }

  // Waits, every few events and once the service has handled them, until
  // the clients it hands the events on to have read enough of them.
  void limitBacklogWith(std::function<void()> wait) { backlogWait_ = std::move(wait); }

  // After each event sent. False when the service stopped answering, which
  // counts as gone: waiting on it for every few events would hold the host's
  // commands for minutes.
  bool sent() {
    if (++unanswered_ >= (backlogWait_ ? kEventsPerBacklogWait : kEventsPerRoundTrip) &&
        !roundTrip()) {
      return false;
    }
    if (backlogWait_ && unanswered_ == 0) {
      backlogWait_();
    }
    return true;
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
  // flood is over; 256 events are about 30 ms of mutter's work. Each round
  // trip empties the service's queue and leaves it idle for the reply's way
  // back, so fewer of them type faster: on headless mutter 43 at load 10 to
  // 16 on two cores, three sets of alternating runs typed the mixed text at
  // medians of 1,550, 1,970 and 1,630 characters/s with a round trip every
  // 256 events, against 1,240, 1,850 and 1,400 every 64. They do not bound
  // mutter's socket to the receiver, which foot empties only when it gets
  // the CPU: it peaked at 99 KB with 256 and at 178 KB with 64, of the
  // kernel's 212,992-byte send buffer (bench/input/gnome_type_bench.py).
  // The round trip blocks on purpose: with one read kept in flight instead,
  // mutter was never idle, foot got too little of the CPU, and mutter
  // disconnected it with its socket full in 5 of about 110 runs (2 of 12
  // alternating runs at load 4 to 6), none in about 75 blocking ones.
  static constexpr int kEventsPerRoundTrip = 256;

  // With the clients watched, what the service has not handled yet is what
  // the watch cannot see, and mutter can spend up to a kilobyte of a
  // client's buffer on one of our events when it writes each on its own
  // (213 KB held 21 KB of unread data when GTK was cut off): so the watch
  // is asked right after a round trip every 32 events, 16 characters. With
  // 128 events ahead, mutter's socket to GTK still peaked at 116 KB.
  static constexpr int kEventsPerBacklogWait = 32;

  std::function<bool()> roundTrip_;
  DeviceWait deviceWait_;
  std::function<void()> backlogWait_;
  std::chrono::steady_clock::time_point startedAt_ = std::chrono::steady_clock::now();
  int unanswered_ = 0;
  bool settled_ = false;
};

}  // namespace input::dbus

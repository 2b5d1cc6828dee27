// A main queue on virtual time, driven by the test: nothing runs until the
// test says so, and timers fire when the test moves the clock past them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "speech/speech_services.h"

namespace fakes {

// What the scripted platform's exit throws instead of ending the test process.
struct ProcessExit {
  int status;
};

class VirtualMainQueue final : public speech::MainQueue {
 public:
  using Nanoseconds = std::chrono::nanoseconds;

  void async(Block block) override;
  void asyncAfter(Nanoseconds delay, Block block) override;
  // Runs everything, moving the clock to each timer in turn, until a block
  // ends the process (rethrown as ProcessExit); throws std::logic_error when
  // nothing is left to run, where the real program would wait forever.
  [[noreturn]] void run() override;

  // Runs every block that is due now, in order, after waiting for worker
  // threads that may still submit work. Stops for good at the first exit.
  void runUntilIdle();
  // Moves the clock forward, running each timer at its own deadline.
  void advanceBy(Nanoseconds delta);

  [[nodiscard]] Nanoseconds now() const;
  // The status and virtual time of the exit, once a block has exited.
  [[nodiscard]] std::optional<int> exitStatus() const;
  [[nodiscard]] std::optional<Nanoseconds> exitTime() const;

  // Lets a test look past an exit: queued work runs again, as it would if
  // exit had returned.
  void forgetExit();

  // A worker thread that may submit work is running (or stops being blocked).
  void workerStarted();
  // That worker ended (or now blocks on something only the test can release).
  void workerFinished();

 private:
  using Key = std::pair<Nanoseconds, std::uint64_t>;

  // The oldest due block, or none; due timers join the ready blocks first.
  std::optional<Block> takeDue();
  std::optional<Nanoseconds> nextDeadline() const;

  mutable std::mutex mutex;
  std::condition_variable workersIdle;
  int busyWorkers = 0;
  std::deque<Block> ready;
  std::map<Key, Block> timers;
  std::uint64_t nextTimer = 0;
  Nanoseconds clock{0};
  std::optional<int> exited;
  std::optional<Nanoseconds> exitedAt;
};

}  // namespace fakes

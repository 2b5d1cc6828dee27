#include "tests/fakes/scripted_main_queue.h"

#include <stdexcept>

namespace fakes {

void VirtualMainQueue::async(Block block) {
  const std::lock_guard<std::mutex> lock(mutex);
  ready.push_back(std::move(block));
}

void VirtualMainQueue::asyncAfter(Nanoseconds delay, Block block) {
  const std::lock_guard<std::mutex> lock(mutex);
  timers.emplace(Key{clock + delay, nextTimer++}, std::move(block));
}

void VirtualMainQueue::run() {
  for (;;) {
    runUntilIdle();
    if (const std::optional<int> status = exitStatus()) {
      throw ProcessExit{*status};
    }
    const std::optional<Nanoseconds> deadline = nextDeadline();
    if (!deadline) {
      throw std::logic_error("the main queue has nothing left to run");
    }
    advanceBy(*deadline - now());
  }
}

void VirtualMainQueue::runUntilIdle() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      workersIdle.wait(lock, [this] { return busyWorkers == 0; });
    }
    std::optional<Block> block = takeDue();
    if (!block) {
      return;
    }
    try {
      (*block)();
    } catch (const ProcessExit& exit) {
      const std::lock_guard<std::mutex> lock(mutex);
      exited = exit.status;
      exitedAt = clock;
      return;
    }
  }
}

void VirtualMainQueue::advanceBy(Nanoseconds delta) {
  const Nanoseconds target = now() + delta;
  for (;;) {
    runUntilIdle();
    const std::optional<Nanoseconds> deadline = nextDeadline();
    const std::lock_guard<std::mutex> lock(mutex);
    if (exited) {
      return;
    }
    if (!deadline || *deadline > target) {
      clock = target;
      break;
    }
    clock = *deadline;
  }
  runUntilIdle();
}

VirtualMainQueue::Nanoseconds VirtualMainQueue::now() const {
  const std::lock_guard<std::mutex> lock(mutex);
  return clock;
}

std::optional<int> VirtualMainQueue::exitStatus() const {
  const std::lock_guard<std::mutex> lock(mutex);
  return exited;
}

std::optional<VirtualMainQueue::Nanoseconds> VirtualMainQueue::exitTime() const {
  const std::lock_guard<std::mutex> lock(mutex);
  return exitedAt;
}

void VirtualMainQueue::forgetExit() {
  const std::lock_guard<std::mutex> lock(mutex);
  exited.reset();
  exitedAt.reset();
}

void VirtualMainQueue::workerStarted() {
  const std::lock_guard<std::mutex> lock(mutex);
  ++busyWorkers;
}

void VirtualMainQueue::workerFinished() {
  {
    const std::lock_guard<std::mutex> lock(mutex);
    --busyWorkers;
  }
  workersIdle.notify_all();
}

std::optional<speech::MainQueue::Block> VirtualMainQueue::takeDue() {
  const std::lock_guard<std::mutex> lock(mutex);
  if (exited) {
    return std::nullopt;
  }
  while (!timers.empty() && timers.begin()->first.first <= clock) {
    ready.push_back(std::move(timers.begin()->second));
    timers.erase(timers.begin());
  }
  if (ready.empty()) {
    return std::nullopt;
  }
  Block block = std::move(ready.front());
  ready.pop_front();
  return block;
}

std::optional<VirtualMainQueue::Nanoseconds> VirtualMainQueue::nextDeadline() const {
  const std::lock_guard<std::mutex> lock(mutex);
  if (timers.empty()) {
    return std::nullopt;
  }
  return timers.begin()->first.first;
}

}  // namespace fakes

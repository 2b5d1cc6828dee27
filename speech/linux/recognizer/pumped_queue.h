// For tests: a main queue that the test serves on its own thread, so a test
// can tell whether a handler ran on the main queue and what came in which
// order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "speech/speech_services.h"

namespace speech::linux_backend {

class PumpedQueue final : public MainQueue {
 public:
  void async(Block block) override {
    std::lock_guard lock(mutex_);
    blocks_.push_back(std::move(block));
    added_.notify_all();
  }
  void asyncAfter(std::chrono::nanoseconds /*delay*/, Block block) override {
    async(std::move(block));
  }
  [[noreturn]] void run() override {
    for (;;) pumpUntil([] { return false; }, std::chrono::hours(1));
  }
  // Runs queued blocks on this thread until done() holds or time runs out.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!added_.wait_until(lock, deadline, [this] { return !blocks_.empty(); })) return false;
      Block block = std::move(blocks_.front());
      blocks_.pop_front();
      lock.unlock();
      block();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable added_;
  std::deque<Block> blocks_;
};

}  // namespace speech::linux_backend

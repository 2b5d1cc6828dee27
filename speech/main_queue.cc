#include "speech/main_queue.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace speech {
namespace {

using Clock = std::chrono::steady_clock;

class ThreadMainQueue final : public MainQueue {
 public:
  void async(Block block) override {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      ready.push_back(std::move(block));
    }
    wake.notify_one();
  }

  void asyncAfter(std::chrono::nanoseconds delay, Block block) override {
    const Clock::time_point deadline = Clock::now() + delay;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      timers.emplace(Key{deadline, nextTimer++}, std::move(block));
    }
    wake.notify_one();
  }

  [[noreturn]] void run() override {
    for (;;) {
      Block block = next();
      block();
    }
  }

 private:
  // Timers due at the same instant keep their submission order.
  using Key = std::pair<Clock::time_point, std::uint64_t>;

  // Waits, without polling, for the next block: the oldest ready one, after
  // moving every timer whose deadline has passed behind the ready ones.
  Block next() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      const Clock::time_point now = Clock::now();
      while (!timers.empty() && timers.begin()->first.first <= now) {
        ready.push_back(std::move(timers.begin()->second));
        timers.erase(timers.begin());
      }
      if (!ready.empty()) {
        Block block = std::move(ready.front());
        ready.pop_front();
        return block;
      }
      if (timers.empty()) {
        wake.wait(lock);
      } else {
        wake.wait_until(lock, timers.begin()->first.first);
      }
    }
  }

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Block> ready;
  std::map<Key, Block> timers;
  std::uint64_t nextTimer = 0;
};

}  // namespace

std::unique_ptr<MainQueue> makeMainQueue() { return std::make_unique<ThreadMainQueue>(); }

}  // namespace speech

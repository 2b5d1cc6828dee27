// The shipped main queue on real time, with short timers.
#include "speech/main_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// run() never returns; a block throws this to hand the thread back.
struct StopRun {};

class RealMainQueue : public testing::Test {
 protected:
  void note(const std::string& what) {
    const std::lock_guard<std::mutex> lock(mutex);
    order.push_back(what);
    threads.push_back(std::this_thread::get_id());
  }

  // Serves the queue on this thread until a block throws StopRun.
  void runUntilStopped() {
    try {
      queue->run();
    } catch (const StopRun&) {
      return;
    }
  }

  void stopAfter(milliseconds delay) {
    queue->asyncAfter(delay, [] { throw StopRun{}; });
  }

  std::unique_ptr<speech::MainQueue> queue = speech::makeMainQueue();
  std::mutex mutex;
  std::vector<std::string> order;
  std::vector<std::thread::id> threads;
};

TEST_F(RealMainQueue, RunsAsyncBlocksInOrderOnTheCallingThread) {
  for (const char* name : {"a", "b", "c", "d"}) {
    queue->async([this, name] { note(name); });
  }
  queue->async([] { throw StopRun{}; });
  runUntilStopped();
  EXPECT_THAT(order, testing::ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(threads, testing::Each(std::this_thread::get_id()));
}

TEST_F(RealMainQueue, TakesSubmissionsFromOtherThreadsWhileWaiting) {
  // A far timer keeps run() waiting; work from other threads must wake it.
  // The senders race one another, so only the set of blocks is fixed: the
  // last block to run, whichever it is, hands the thread back.
  stopAfter(milliseconds(5000));
  const Clock::time_point begin = Clock::now();
  constexpr int kSenders = 4;
  std::vector<std::thread> senders;
  senders.reserve(kSenders);
  for (int i = 0; i < kSenders; ++i) {
    senders.emplace_back([this, i] {
      std::this_thread::sleep_for(milliseconds(10 * (i + 1)));
      queue->async([this, i] {
        note("sender " + std::to_string(i));
        const std::lock_guard<std::mutex> lock(mutex);
        if (order.size() == kSenders) {
          throw StopRun{};
        }
      });
    });
  }
  runUntilStopped();
  for (std::thread& sender : senders) {
    sender.join();
  }
  EXPECT_LT(Clock::now() - begin, milliseconds(2000));
  EXPECT_THAT(order, testing::UnorderedElementsAre("sender 0", "sender 1", "sender 2", "sender 3"));
  EXPECT_THAT(threads, testing::Each(std::this_thread::get_id()));
}

TEST_F(RealMainQueue, TimerFiresAtItsDeadlineAndNotBefore) {
  const Clock::time_point begin = Clock::now();
  Clock::time_point fired;
  queue->asyncAfter(milliseconds(80), [&fired] {
    fired = Clock::now();
    throw StopRun{};
  });
  runUntilStopped();
  EXPECT_GE(fired - begin, milliseconds(80));
  EXPECT_LT(fired - begin, milliseconds(80 + 400));
}

TEST_F(RealMainQueue, TimersRunInDeadlineOrderAndNeverHoldBackEarlierWork) {
  queue->asyncAfter(milliseconds(60), [this] { note("late timer"); });
  queue->asyncAfter(milliseconds(20), [this] { note("early timer"); });
  queue->asyncAfter(milliseconds(20), [this] { note("early timer, second"); });
  queue->async([this] { note("async"); });
  stopAfter(milliseconds(100));
  runUntilStopped();
  EXPECT_THAT(order,
              testing::ElementsAre("async", "early timer", "early timer, second", "late timer"));
}

TEST_F(RealMainQueue, ServesTheQueueAgainAfterABlockThrows) {
  queue->async([] { throw StopRun{}; });
  queue->async([this] { note("after"); });
  runUntilStopped();
  queue->async([] { throw StopRun{}; });
  runUntilStopped();
  EXPECT_THAT(order, testing::ElementsAre("after"));
}

}  // namespace

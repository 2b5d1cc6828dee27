#include "input/x11/x11_spare_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace input::x11 {
namespace {

using std::chrono::milliseconds;

// Records what the pool does to the server, on a clock that only moves when
// the test or a sleep moves it.
class RecordingHost : public SpareKeyHost {
 public:
  void bind(std::uint8_t keyCode, KeySymbol symbol) override {
    log.push_back("bind " + std::to_string(keyCode) + "=" + std::to_string(symbol) + " @" +
                  std::to_string(elapsed()));
  }
  void restore(std::uint8_t keyCode) override {
    log.push_back("restore " + std::to_string(keyCode) + " @" + std::to_string(elapsed()));
  }
  SteadyTime now() override { return clock; }
  void sleepUntil(SteadyTime time) override {
    if (time > clock) {
      clock = time;
    }
  }
  void advance(milliseconds by) { clock += by; }
  long elapsed() const {
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(clock - start).count());
  }

  const SteadyTime start = SteadyTime{} + std::chrono::hours(1);
  SteadyTime clock = start;
  std::vector<std::string> log;
};

constexpr milliseconds kGuard{100};

TEST(SpareKeyPoolTest, RotatesThroughItsKeysAndReusesABindingStillInPlace) {
  RecordingHost host;
  SpareKeyPool pool({93, 97}, host, kGuard);
  EXPECT_EQ(pool.keyFor(0x1004e2d), 93);
  EXPECT_EQ(pool.keyFor(0x1f600), 97);
  EXPECT_EQ(pool.keyFor(0x1004e2d), 93);  // still bound: no rebinding
  EXPECT_EQ(host.log, (std::vector<std::string>{"bind 93=16797229 @0", "bind 97=128512 @0"}));
}

TEST(SpareKeyPoolTest, NeverRebindsAKeyPressedWithinTheGuard) {
  RecordingHost host;
  SpareKeyPool pool({93, 97}, host, kGuard);
  pool.keyFor(1);
  host.advance(milliseconds(30));
  pool.keyFor(2);
  host.advance(milliseconds(10));
  // Key 93 was pressed 40 ms ago: the third symbol waits until 100 ms.
  EXPECT_EQ(pool.keyFor(3), 93);
  // Key 97 (pressed at 30 ms) is next, so the fourth waits until 130 ms.
  EXPECT_EQ(pool.keyFor(4), 97);
  EXPECT_EQ(host.log, (std::vector<std::string>{"bind 93=1 @0", "bind 97=2 @30", "bind 93=3 @100",
                                                "bind 97=4 @130"}));
}

TEST(SpareKeyPoolTest, AnOldBindingIsReboundWithoutWaiting) {
  RecordingHost host;
  SpareKeyPool pool({93}, host, kGuard);
  pool.keyFor(1);
  host.advance(milliseconds(500));
  pool.keyFor(2);
  EXPECT_EQ(host.log.back(), "bind 93=2 @500");
}

TEST(SpareKeyPoolTest, ReusingABindingKeepsItFromBeingEvictedFirst) {
  RecordingHost host;
  SpareKeyPool pool({93, 97}, host, kGuard);
  pool.keyFor(1);
  host.advance(milliseconds(200));
  pool.keyFor(2);
  host.advance(milliseconds(200));
  pool.keyFor(1);  // pressed again: 97 is now the least recently pressed
  host.advance(milliseconds(200));
  EXPECT_EQ(pool.keyFor(3), 97);
}

TEST(SpareKeyPoolTest, RestoresOnlyWhatItBoundAndOnlyAfterTheGuard) {
  RecordingHost host;
  SpareKeyPool pool({93, 97, 99}, host, kGuard);
  pool.keyFor(1);
  host.advance(milliseconds(20));
  pool.restoreAll();
  EXPECT_EQ(host.log, (std::vector<std::string>{"bind 93=1 @0", "restore 93 @100"}));
  // Restored keys are free again and bind anew.
  EXPECT_EQ(pool.keyFor(1), 97);
}

TEST(SpareKeyPoolTest, AnEmptyPoolTypesNothing) {
  RecordingHost host;
  SpareKeyPool pool({}, host, kGuard);
  EXPECT_FALSE(pool.keyFor(1).has_value());
  EXPECT_TRUE(host.log.empty());
}

}  // namespace
}  // namespace input::x11

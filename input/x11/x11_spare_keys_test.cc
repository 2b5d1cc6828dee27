#include "input/x11/x11_spare_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace input::x11 {
namespace {

using std::chrono::milliseconds;
using Log = std::vector<std::string>;

// Records what the pool does to the server, on a clock that only moves when
// the test or a sleep moves it.
class RecordingHost : public SpareKeyHost {
 public:
  void bind(std::uint8_t keyCode, std::span<const KeySymbol> symbols) override {
    std::string line = "bind " + std::to_string(keyCode) + "=";
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      if (i > 0) {
        line += ',';
      }
      line += std::to_string(symbols[i]);
    }
    log.push_back(line + " @" + std::to_string(elapsed()));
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
  bool receiverCaughtUp(SteadyTime deadline) override {
    if (!answersAfter) {
      return false;
    }
    if (clock + *answersAfter <= deadline) {
      clock += *answersAfter;
      log.push_back("answered @" + std::to_string(elapsed()));
      return true;
    }
    clock = std::max(clock, deadline);
    log.push_back("no answer @" + std::to_string(elapsed()));
    return false;
  }
  void advance(milliseconds by) { clock += by; }
  long elapsed() const {
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(clock - start).count());
  }

  const SteadyTime start = SteadyTime{} + std::chrono::hours(1);
  SteadyTime clock = start;
  Log log;
  // How long the receiver takes to answer a ping; none when it takes none.
  std::optional<milliseconds> answersAfter;
};

constexpr milliseconds kGuard{100};
// A receiver that reads every key as soon as it is pressed.
constexpr std::chrono::microseconds kInstantReader{0};

TEST(SpareKeyPoolTest, FillsPlainSlotsFirstThenShiftedOnesAndReusesBindingsInPlace) {
  RecordingHost host;
  SpareKeyPool pool({93, 97}, 2, host, kGuard, kInstantReader);
  EXPECT_EQ(pool.keyFor(11), (SpareKey{93, 0}));
  EXPECT_EQ(pool.keyFor(12), (SpareKey{97, 0}));
  EXPECT_EQ(pool.keyFor(13), (SpareKey{93, 1}));
  EXPECT_EQ(pool.keyFor(11), (SpareKey{93, 0}));  // still bound: no rebinding
  // An unbound level repeats the other, so Shift never changes the symbol.
  EXPECT_EQ(host.log, (Log{"bind 93=11,11 @0", "bind 97=12,12 @0", "bind 93=11,13 @0"}));
}

TEST(SpareKeyPoolTest, NeverRebindsASlotPressedWithinTheGuard) {
  RecordingHost host;
  SpareKeyPool pool({93, 97}, 1, host, kGuard, kInstantReader);
  pool.keyFor(1);
  host.advance(milliseconds(30));
  pool.keyFor(2);
  host.advance(milliseconds(10));
  // Key 93 was pressed 40 ms ago: the third symbol waits until 100 ms.
  EXPECT_EQ(pool.keyFor(3), (SpareKey{93, 0}));
  // Key 97 (pressed at 30 ms) is next, so the fourth waits until 130 ms.
  EXPECT_EQ(pool.keyFor(4), (SpareKey{97, 0}));
  EXPECT_EQ(host.log, (Log{"bind 93=1 @0", "bind 97=2 @30", "bind 93=3 @100", "bind 97=4 @130"}));
}

TEST(SpareKeyPoolTest, RebindingOneLevelKeepsTheOtherLevelsSymbol) {
  RecordingHost host;
  SpareKeyPool pool({93}, 2, host, kGuard, kInstantReader);
  pool.keyFor(1);
  host.advance(milliseconds(200));
  pool.keyFor(2);
  host.advance(milliseconds(50));
  pool.keyFor(1);  // pressed again: the shifted slot is now the oldest
  EXPECT_EQ(pool.keyFor(3), (SpareKey{93, 1}));
  EXPECT_EQ(host.log.back(), "bind 93=1,3 @300");  // waited for the press at 200
}

TEST(SpareKeyPoolTest, RestoresEachKeyCodeOnceAfterTheGuardOfBothLevels) {
  RecordingHost host;
  SpareKeyPool pool({93, 97, 99}, 2, host, kGuard, kInstantReader);
  pool.keyFor(1);
  host.advance(milliseconds(20));
  pool.keyFor(2);
  pool.keyFor(3);
  pool.keyFor(4);                      // the shifted level of 93, pressed at 20 ms
  pool.restoreAll(milliseconds(300));  // the exit's own, longer guard
  EXPECT_EQ(host.log,
            (Log{"bind 93=1,1 @0", "bind 97=2,2 @20", "bind 99=3,3 @20", "bind 93=1,4 @20",
                 "restore 93 @320", "restore 97 @320", "restore 99 @320"}));
  // Restored keys are free again and bind anew.
  host.log.clear();
  pool.keyFor(5);
  EXPECT_EQ(host.log, (Log{"bind 93=5,5 @320"}));
}

// Four levels: two key codes hold eight symbols before anything is rebound,
// and an unbound level repeats its Shift partner, else the first level.
TEST(SpareKeyPoolTest, FourLevelsFillLevelByLevelAndRebindOnlyWhenAllAreTaken) {
  RecordingHost host;
  SpareKeyPool pool({93, 97}, 4, host, kGuard, kInstantReader);
  std::vector<SpareKey> keys;
  for (KeySymbol symbol = 1; symbol <= 8; ++symbol) {
    keys.push_back(*pool.keyFor(symbol));
  }
  EXPECT_EQ(keys, (std::vector<SpareKey>{
                      {93, 0}, {97, 0}, {93, 1}, {97, 1}, {93, 2}, {97, 2}, {93, 3}, {97, 3}}));
  EXPECT_EQ(host.log, (Log{"bind 93=1,1,1,1 @0", "bind 97=2,2,2,2 @0", "bind 93=1,3,1,1 @0",
                           "bind 97=2,4,2,2 @0", "bind 93=1,3,5,5 @0", "bind 97=2,4,6,6 @0",
                           "bind 93=1,3,5,7 @0", "bind 97=2,4,6,8 @0"}));
  host.log.clear();
  for (KeySymbol symbol = 1; symbol <= 8; ++symbol) {
    pool.keyFor(symbol);  // all still bound: nothing to do, however fast
  }
  EXPECT_TRUE(host.log.empty());
  EXPECT_EQ(pool.keyFor(9), (SpareKey{93, 0}));  // the ninth waits out the guard
  EXPECT_EQ(host.log, (Log{"bind 93=9,3,5,7 @100"}));
}

// A receiver that fell behind still has to look up a spare key code's press
// after the keys queued ahead of it; rebinding or giving the key code back
// before then makes it read nothing. A receiver that answers questions
// (pings) says when it has read; one that does not is given the guards. Each case types `ahead` of
// the keymap's own keys, waits `idle`, types symbol 1, then symbol 2 into the same slot, then ends.
TEST(SpareKeyPoolTest, GuardsRunFromWhenASlowReceiverHasReadThePress) {
  struct Case {
    const char* name;
    int ahead;
    milliseconds idle;
    Log log;
    std::optional<milliseconds> answersAfter = std::nullopt;
  };
  const std::vector<Case> cases{
      {"nothing queued: each press read 2 ms after it",
       0,
       milliseconds(0),
       {"bind 93=1 @0", "bind 93=2 @102", "restore 93 @404"}},
      {"a thousand keys queued ahead: read 2 s later",
       1000,
       milliseconds(0),
       {"bind 93=1 @0", "bind 93=2 @2102", "restore 93 @2404"}},
      {"the queue read down while the host was idle",
       1000,
       milliseconds(5000),
       {"bind 93=1 @5000", "bind 93=2 @5102", "restore 93 @5404"}},
      {"a thousand keys queued ahead, but the receiver answers a ping in 30 ms",
       1000,
       milliseconds(0),
       {"bind 93=1 @0", "answered @30", "bind 93=2 @30", "answered @60", "restore 93 @60"},
       milliseconds(30)},
      {"nothing queued, but the receiver stalls 1.5 s: its answer, not the guard, frees the slot",
       0,
       milliseconds(0),
       {"bind 93=1 @0", "answered @1500", "bind 93=2 @1500", "answered @3000", "restore 93 @3000"},
       milliseconds(1500)},
      {"no answer within 2 s: the guards decide, and the receiver is asked no more",
       0,
       milliseconds(0),
       {"bind 93=1 @0", "no answer @2000", "bind 93=2 @2000", "restore 93 @2302"},
       milliseconds(5000)},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    host.answersAfter = c.answersAfter;
    SpareKeyPool pool({93}, 1, host, kGuard, std::chrono::microseconds(2000));
    for (int i = 0; i < c.ahead; ++i) {
      pool.countPress();
    }
    host.advance(c.idle);
    pool.keyFor(1);
    pool.keyFor(2);
    pool.restoreAll(milliseconds(300));
    EXPECT_EQ(host.log, c.log) << c.name;
  }
}

TEST(SpareKeyPoolTest, AnEmptyPoolTypesNothing) {
  RecordingHost host;
  SpareKeyPool pool({}, 2, host, kGuard, kInstantReader);
  EXPECT_FALSE(pool.keyFor(1).has_value());
  EXPECT_TRUE(host.log.empty());
}

}  // namespace
}  // namespace input::x11

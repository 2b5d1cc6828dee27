#include "input/common/held_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace input::common {
namespace {

using Keys = std::vector<std::uint32_t>;

TEST(HeldKeysTest, ClosingLetsGoOfWhatIsStillDownInPressOrder) {
  struct Case {
    const char* story;
    std::vector<std::pair<std::uint32_t, bool>> events;  // code, down
    Keys released;
  };
  const std::vector<Case> cases{
      {"nothing pressed", {}, {}},
      {"pressed and released", {{30, true}, {30, false}}, {}},
      {"left down", {{30, true}}, {30}},
      {"two down, in press order", {{42, true}, {30, true}}, {42, 30}},
      {"the first released", {{42, true}, {30, true}, {42, false}}, {30}},
      {"pressed twice, held once", {{30, true}, {30, true}}, {30}},
      {"a press again goes last", {{30, true}, {42, true}, {30, true}}, {42, 30}},
      {"an up of a key never down", {{30, false}}, {}},
  };
  for (const Case& c : cases) {
    HeldKeys held;
    for (const auto& [code, down] : c.events) {
      held.set(code, down);
    }
    EXPECT_EQ(held.empty(), c.released.empty()) << c.story;
    EXPECT_EQ(held.releaseAll(), c.released) << c.story;
    EXPECT_TRUE(held.empty()) << c.story;
    EXPECT_EQ(held.releaseAll(), Keys{}) << c.story << ": released once";
  }
}

}  // namespace
}  // namespace input::common

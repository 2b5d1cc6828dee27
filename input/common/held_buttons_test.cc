#include "input/common/held_buttons.h"

#include <gtest/gtest.h>

#include <vector>

namespace input::common {
namespace {

using Buttons = std::vector<MouseButton>;
constexpr MouseButton kLeft = MouseButton::Left;
constexpr MouseButton kRight = MouseButton::Right;
constexpr MouseButton kMiddle = MouseButton::Center;

TEST(HeldButtonsTest, AnUpReleasesWhatTheServerReallyHolds) {
  struct Case {
    const char* story;
    Buttons presses;
    MouseButton up;
    Buttons released;
  };
  const std::vector<Case> cases{
      {"same button", {kLeft}, kLeft, {kLeft}},
      {"right press, up without button (a left up)", {kRight}, kLeft, {kRight}},
      {"middle press, right up", {kMiddle}, kRight, {kMiddle}},
      {"two presses, up of the second", {kRight, kLeft}, kLeft, {kLeft, kRight}},
      {"two presses, up of the first", {kRight, kMiddle}, kRight, {kRight, kMiddle}},
      {"nothing held", {}, kLeft, {}},
  };
  for (const Case& c : cases) {
    HeldButtons held;
    for (MouseButton button : c.presses) {
      held.press(button);
    }
    EXPECT_EQ(held.release(c.up), c.released) << c.story;
    for (MouseButton button : {kLeft, kRight, kMiddle}) {
      EXPECT_FALSE(held.holds(button)) << c.story;
    }
  }
}

TEST(HeldButtonsTest, ReleaseAllLetsGoOfEveryHeldButton) {
  HeldButtons held;
  held.press(kMiddle);
  held.press(kLeft);
  EXPECT_EQ(held.releaseAll(), (Buttons{kLeft, kMiddle}));
  EXPECT_EQ(held.releaseAll(), Buttons{});
}

}  // namespace
}  // namespace input::common

#include "input/common/mouse_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace input::common {
namespace {

using Log = std::vector<std::string>;

const char* name(MouseButton button) {
  switch (button) {
    case MouseButton::Right:
      return "right";
    case MouseButton::Center:
      return "middle";
    default:
      return "left";
  }
}

// Logs each step as the server would see it.
class LoggingSink : public MouseSink {
 public:
  void modifiersDown(EventFlags flags) override {
    log.push_back("mods down " + std::to_string(flags));
  }
  void modifiersUp() override { log.emplace_back("mods up"); }
  void moveTo(Point point) override {
    log.push_back("move " + std::to_string(static_cast<int>(point.x)) + " " +
                  std::to_string(static_cast<int>(point.y)));
  }
  void button(MouseButton button, bool down) override {
    log.push_back(std::string(down ? "down " : "up ") + name(button));
  }

  Log log;
};

RecordedEvent mouse(EventType type, MouseButton button, EventFlags flags = 0) {
  RecordedEvent event(RecordedEvent::Kind::Mouse);
  event.mouseType = type;
  event.button = button;
  event.point = Point{10, 20};
  event.flags = flags;
  return event;
}

using enum MouseButton;

TEST(PostMouseTest, ModifiersWrapTheMoveAndTheButtonsTheServerReallyHolds) {
  struct Case {
    const char* story;
    std::vector<MouseButton> heldBefore;
    RecordedEvent event;
    Log steps;  // between the move and "mods up"
    std::vector<MouseButton> heldAfter;
  };
  const std::vector<Case> cases{
      {"plain move", {}, mouse(EventType::MouseMoved, Left), {}, {}},
      {"drag keeps the button", {Right}, mouse(EventType::RightMouseDragged, Right), {}, {Right}},
      {"press", {}, mouse(EventType::RightMouseDown, Right), {"down right"}, {Right}},
      {"second press",
       {Right},
       mouse(EventType::LeftMouseDown, Left),
       {"down left"},
       {Left, Right}},
      {"up of the held button",
       {Center},
       mouse(EventType::OtherMouseUp, Center),
       {"up middle"},
       {}},
      {"right press, up without button (a left up)",
       {Right},
       mouse(EventType::LeftMouseUp, Left),
       {"up right"},
       {}},
      {"up lets go of every held button, the named one first",
       {Left, Center},
       mouse(EventType::OtherMouseUp, Center),
       {"up middle", "up left"},
       {}},
      // X11 once released the named button here, one the server never held.
      {"up with nothing held sends no button", {}, mouse(EventType::LeftMouseUp, Left), {}, {}},
  };
  for (const Case& c : cases) {
    HeldButtons held;
    for (MouseButton button : c.heldBefore) {
      held.press(button);
    }
    LoggingSink sink;
    postMouse(c.event, held, sink);
    Log expected{"mods down 0", "move 10 20"};
    expected.insert(expected.end(), c.steps.begin(), c.steps.end());
    expected.emplace_back("mods up");
    EXPECT_EQ(sink.log, expected) << c.story;
    for (MouseButton button : {Left, Right, Center}) {
      const bool after =
          std::find(c.heldAfter.begin(), c.heldAfter.end(), button) != c.heldAfter.end();
      EXPECT_EQ(held.holds(button), after) << c.story << ": " << name(button);
    }
  }
}

TEST(PostMouseTest, TheEventsFlagsAreHeldAroundItsButton) {
  HeldButtons held;
  LoggingSink sink;
  postMouse(mouse(EventType::LeftMouseDown, Left, kFlagShift | kFlagCommand), held, sink);
  EXPECT_EQ(sink.log, (Log{"mods down " + std::to_string(kFlagShift | kFlagCommand), "move 10 20",
                           "down left", "mods up"}));
}

}  // namespace
}  // namespace input::common

// Pointer commands: event types by held button, positions on the main
// display, click counts, the held-button state and the wheel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "input/commands.h"
#include "input/json.h"
#include "tests/fakes/concat.h"
#include "tests/input/injector_harness.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing_input::callsFor;
using testing_input::runInput;

// A display whose origin is not (0,0) and whose size is not a power of two,
// so that a missing origin, a swapped axis or a width - 1 shows.
constexpr input::Rect kDisplay{-1280, 200, 1920, 1080};

std::vector<std::string> mouseLinesFor(const std::string& input) {
  fakes::RecordingEvents events;
  events.setBounds(kDisplay);
  runInput(events, input);
  return events.linesOf("mouse");
}

struct Sequence {
  std::string name;
  std::string input;
  std::vector<std::string> mouse;  // created mouse events, in order
};

class ButtonSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(ButtonSequence, PostsTheTypeAndButtonOfTheHeldState) {
  EXPECT_THAT(mouseLinesFor(GetParam().input), ElementsAreArray(GetParam().mouse));
}

INSTANTIATE_TEST_SUITE_P(
    HeldButton, ButtonSequence,
    ::testing::Values(
        Sequence{"MoveWithNothingHeld",
                 "{\"t\":\"mouseMove\",\"x\":1.5,\"y\":-3}\n",
                 {"mouse 5 (640,200) button 0 from s1 -> e1"}},
        Sequence{"LeftDownDragUp",
                 "{\"t\":\"mouseDown\"}\n{\"t\":\"mouseMove\"}\n{\"t\":\"mouseUp\"}\n"
                 "{\"t\":\"mouseMove\"}\n",
                 {"mouse 1 (-1280,200) button 0 from s1 -> e1",
                  "mouse 6 (-1280,200) button 0 from s1 -> e2",
                  "mouse 2 (-1280,200) button 0 from s1 -> e3",
                  "mouse 5 (-1280,200) button 0 from s1 -> e4"}},
        Sequence{"RightDownThenUpWithoutButtonReleasesLeft",
                 "{\"t\":\"mouseDown\",\"button\":\"right\",\"x\":0.5,\"y\":0.5}\n"
                 "{\"t\":\"mouseMove\",\"x\":0.5,\"y\":0.5}\n{\"t\":\"mouseUp\"}\n"
                 "{\"t\":\"mouseMove\",\"x\":0.5,\"y\":0.5}\n",
                 {"mouse 3 (-320,740) button 1 from s1 -> e1",
                  "mouse 7 (-320,740) button 1 from s1 -> e2",
                  "mouse 2 (-1280,200) button 0 from s1 -> e3",
                  "mouse 5 (-320,740) button 0 from s1 -> e4"}},
        Sequence{"MiddleDownDragUp",
                 "{\"t\":\"mouseDown\",\"button\":\"middle\"}\n{\"t\":\"mouseMove\"}\n"
                 "{\"t\":\"mouseUp\",\"button\":\"middle\"}\n",
                 {"mouse 25 (-1280,200) button 2 from s1 -> e1",
                  "mouse 27 (-1280,200) button 2 from s1 -> e2",
                  "mouse 26 (-1280,200) button 2 from s1 -> e3"}},
        Sequence{"SecondDownReplacesTheHeldButtonWithoutAnUp",
                 "{\"t\":\"mouseDown\",\"button\":\"middle\"}\n"
                 "{\"t\":\"mouseDown\",\"button\":\"right\"}\n{\"t\":\"mouseMove\"}\n",
                 {"mouse 25 (-1280,200) button 2 from s1 -> e1",
                  "mouse 3 (-1280,200) button 1 from s1 -> e2",
                  "mouse 7 (-1280,200) button 1 from s1 -> e3"}},
        Sequence{"UpOfAnotherButtonStillClearsTheHeldOne",
                 "{\"t\":\"mouseDown\",\"button\":\"right\"}\n"
                 "{\"t\":\"mouseUp\",\"button\":\"middle\"}\n{\"t\":\"mouseMove\"}\n",
                 {"mouse 3 (-1280,200) button 1 from s1 -> e1",
                  "mouse 26 (-1280,200) button 2 from s1 -> e2",
                  "mouse 5 (-1280,200) button 0 from s1 -> e3"}},
        Sequence{"OtherButtonNamesMeanLeft",
                 "{\"t\":\"mouseDown\",\"button\":\"Right\"}\n"
                 "{\"t\":\"mouseUp\",\"button\":\"left\"}\n"
                 "{\"t\":\"mouseDown\",\"button\":\"center\"}\n",
                 {"mouse 1 (-1280,200) button 0 from s1 -> e1",
                  "mouse 2 (-1280,200) button 0 from s1 -> e2",
                  "mouse 1 (-1280,200) button 0 from s1 -> e3"}},
        Sequence{"WheelKeepsTheButtonHeld",
                 "{\"t\":\"mouseDown\",\"x\":0.25,\"y\":1}\n{\"t\":\"wheel\",\"dy\":1}\n"
                 "{\"t\":\"mouseMove\",\"x\":0.75}\n",
                 {"mouse 1 (-800,1280) button 0 from s1 -> e1",
                  "mouse 6 (160,200) button 0 from s1 -> e3"}}),
    [](const ::testing::TestParamInfo<Sequence>& info) { return info.param.name; });

std::string exact(double value) {
  std::array<char, 32> text{};
  return {text.data(), std::to_chars(text.data(), text.data() + text.size(), value).ptr};
}

input::Command command(const std::string& line) {
  auto parsed = input::json::parseObject(line);
  EXPECT_TRUE(parsed.has_value()) << line;
  return parsed.value_or(input::Command{});
}

TEST(Point, MapsFractionsOntoTheBoundsWithoutRoundingAndAsksForThemEachTime) {
  fakes::RecordingEvents events;
  input::State state(events);
  events.setBounds({0.5, -100.25, 1000.1, 333.3});
  input::handle(state, command(R"({"t":"mouseMove","x":1,"y":1})"));
  input::handle(state, command(R"({"t":"mouseMove","x":0.1,"y":0.7})"));
  events.setBounds({10, 20, 30, 40});
  input::handle(state, command(R"({"t":"mouseMove","x":0.5,"y":0.25})"));
  const std::string full =
      fakes::concat({"(", exact(0.5 + 1000.1), ",", exact(-100.25 + 333.3), ")"});
  const std::string inner =
      fakes::concat({"(", exact(0.5 + 0.1 * 1000.1), ",", exact(-100.25 + 0.7 * 333.3), ")"});
  EXPECT_THAT(events.linesOf("mouse"), ElementsAre("mouse 5 " + full + " button 0 from s1 -> e1",
                                                   "mouse 5 " + inner + " button 0 from s1 -> e2",
                                                   "mouse 5 (25,30) button 0 from s1 -> e3"));
  EXPECT_EQ(std::count(events.log().begin(), events.log().end(), "bounds"), 3);
}

struct Clicks {
  std::string value;
  std::int64_t posted;
};

class ClickCount : public ::testing::TestWithParam<Clicks> {};

TEST_P(ClickCount, IsAWholeNumberClampedToOneToThree) {
  const std::string down = R"({"t":"mouseDown","clicks":)" + GetParam().value + "}\n";
  const std::string up = R"({"t":"mouseUp","clicks":)" + GetParam().value + "}\n";
  const std::string posted = std::to_string(GetParam().posted);
  EXPECT_THAT(callsFor(down + up),
              ::testing::IsSupersetOf({"clicks e1 " + posted, "clicks e2 " + posted}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClickCount,
    ::testing::Values(Clicks{"1", 1}, Clicks{"2", 2}, Clicks{"3", 3}, Clicks{"0", 1},
                      Clicks{"-4", 1}, Clicks{"7", 3}, Clicks{"2.0", 2}, Clicks{"2e0", 2},
                      Clicks{"0.3e1", 3}, Clicks{"2.5", 1}, Clicks{"\"2\"", 1}, Clicks{"null", 1},
                      Clicks{"true", 1}, Clicks{"[2]", 1}, Clicks{"9223372036854775807", 3},
                      Clicks{"-9223372036854775808", 1}, Clicks{"9223372036854775808", 1},
                      Clicks{"1e19", 1}, Clicks{"1e400", 1}, Clicks{"1e2", 3}));

TEST(MouseEvent, MoveIgnoresClicksAndCarriesExactlyItsFlagsInTheServiceOrder) {
  EXPECT_THAT(callsFor(R"({"t":"mouseMove","clicks":3,"mods":["shift"]})"
                       "\n"),
              ElementsAre("mouse 5 (0,0) button 0 from s1 -> e1", "clicks e1 1", "flags e1 0x20000",
                          "post e1", "release e1"));
}

TEST(MouseEvent, FailedCreationPostsNothingButTheStateStillChanges) {
  fakes::RecordingEvents events;
  events.setBounds(kDisplay);
  events.failCreations(fakes::Creation::Mouse, {1, 2});
  runInput(events,
           "{\"t\":\"mouseDown\",\"button\":\"right\",\"x\":1,\"y\":1}\n"
           "{\"t\":\"mouseMove\",\"x\":0.5}\n"
           "{\"t\":\"mouseUp\",\"button\":\"right\",\"y\":0.5}\n"
           "{\"t\":\"mouseMove\",\"x\":1}\n");
  EXPECT_THAT(
      testing_input::eventCalls(events),
      ElementsAre("mouse 3 (640,1280) button 1 from s1 -> none",
                  "mouse 7 (-320,200) button 1 from s1 -> none",
                  "mouse 4 (-1280,740) button 1 from s1 -> e1", "clicks e1 1", "flags e1 0x0",
                  "post e1", "release e1", "mouse 5 (640,200) button 0 from s1 -> e2",
                  "clicks e2 1", "flags e2 0x0", "post e2", "release e2"));
}

struct Wheel {
  std::string keys;
  std::string wheels;
};

class WheelDeltas : public ::testing::TestWithParam<Wheel> {};

TEST_P(WheelDeltas, AreClampedTruncatedAndPostedWithoutFlagsOrClickState) {
  const std::string line = R"({"t":"wheel","mods":["meta"])" + GetParam().keys + "}\n";
  EXPECT_THAT(callsFor(line),
              ElementsAre("wheel unit 0 count 2 " + GetParam().wheels + " from s1 -> e1", "post e1",
                          "release e1"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, WheelDeltas,
    ::testing::Values(Wheel{"", "(0,0,0)"}, Wheel{R"(,"dy":5000)", "(2000,0,0)"},
                      Wheel{R"(,"dy":-2000.5)", "(-2000,0,0)"}, Wheel{R"(,"dy":-0.7)", "(0,0,0)"},
                      Wheel{R"(,"dx":30)", "(0,30,0)"}, Wheel{R"(,"dy":2.7,"dx":-2.7)", "(2,-2,0)"},
                      Wheel{R"(,"dy":1999.99,"dx":-1999.99)", "(1999,-1999,0)"},
                      Wheel{R"(,"dy":2000,"dx":-2000)", "(2000,-2000,0)"},
                      Wheel{R"(,"dy":"5","dx":true)", "(0,0,0)"},
                      Wheel{R"(,"dy":-1e400,"dx":1e400)", "(-2000,2000,0)"}));

TEST(WheelEvent, FailedCreationPostsNothingAndLeavesThePointerState) {
  fakes::RecordingEvents events;
  events.failCreations(fakes::Creation::Wheel);
  runInput(events, "{\"t\":\"mouseDown\"}\n{\"t\":\"wheel\",\"dy\":3}\n{\"t\":\"mouseMove\"}\n");
  EXPECT_THAT(events.linesOf("wheel"), ElementsAre("wheel unit 0 count 2 (3,0,0) from s1 -> none"));
  EXPECT_THAT(events.linesOf("post"), ElementsAre("post e1", "post e2"));
  EXPECT_THAT(events.linesOf("mouse"), ElementsAre("mouse 1 (0,0) button 0 from s1 -> e1",
                                                   "mouse 6 (0,0) button 0 from s1 -> e2"));
}

}  // namespace

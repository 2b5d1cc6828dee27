// The command stream as a whole: which lines are dropped, which are handled,
// the modifier list, the command name and the defaults of ill-typed keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/input/injector_harness.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing_input::callsFor;

std::vector<std::string> wheelCalls(int dy) {
  return {"wheel unit 0 count 2 (" + std::to_string(dy) + ",0,0) from s1 -> e1", "post e1",
          "release e1"};
}

// Every line below would scroll by 7 if it were wrongly taken as a command;
// the line after it scrolls by 1 and must still be handled.
class DroppedLine : public ::testing::TestWithParam<std::string> {};

TEST_P(DroppedLine, IsSkippedAndTheNextLineIsHandled) {
  EXPECT_EQ(callsFor(GetParam() + "\n{\"t\":\"wheel\",\"dy\":1}\n"), wheelCalls(1));
}

INSTANTIATE_TEST_SUITE_P(NotOneObject, DroppedLine,
                         ::testing::Values("", "   ", "\r", "not json",
                                           R"({"t":"wheel","dy":7}{"t":"wheel","dy":7})",
                                           R"({"t":"wheel","dy":7} {"t":"wheel","dy":7})",
                                           R"({"t":"wheel","dy":7} x)", R"([{"t":"wheel","dy":7}])",
                                           "[]", R"("mouseMove")", "7", "true", "null",
                                           R"({"t":"wheel","dy":7)", R"({"t":"wheel","dy":7,})",
                                           R"({'t':'wheel','dy':7})", R"({t:"wheel","dy":7})",
                                           std::string(R"({"t":"wheel","dy":7})") + '\0',
                                           "\xEF\xBB\xBF\xEF\xBB\xBF{\"t\":\"wheel\",\"dy\":7}"));

INSTANTIATE_TEST_SUITE_P(
    BadTokens, DroppedLine,
    ::testing::Values(R"({"t":"wheel","dy":07})", R"({"t":"wheel","dy":.7})",
                      R"({"t":"wheel","dy":7.})", R"({"t":"wheel","dy":+7})",
                      R"({"t":"wheel","dy":7e})", R"({"t":"wheel","dy":-})",
                      R"({"t":"wheel","dy":NaN})", R"({"t":"wheel","dy":Infinity})",
                      R"({"t":"wheel","dy":7,"x":tru})", R"({"t":"wheel","dy":7,"x":True})",
                      "{\"t\":\"wheel\",\"dy\":7,\"x\":\"tab\there\"}",
                      R"({"t":"wheel","dy":7,"x":"\x"})", R"({"t":"wheel","dy":7,"x":"\u12"})",
                      R"({"t":"wheel","dy":7,"x":"\uD800\u12"})", "{\"t\":\"wheel\",\"dy\":7}\xFF",
                      "{\"t\":\"wheel\",\"dy\":7,\xFF:1}", R"({"t":"wheel","dy":7,"x":[1,]})",
                      R"({"t":"wheel","dy":7,"x":[1 2]})", R"({"t":"wheel","dy":7,"x":{"a"}})",
                      R"({"t":"wheel","dy":7,"x":{"a":1,}})", R"({"t":"wheel","dy":7,"x":{1:1}})",
                      R"({"t":"wheel","dy":7,"x":[[[]]})", R"({"t":"wheel","dy":7,"x":[]]})"));

struct Accepted {
  std::string line;
  int dy;
};

class AcceptedLine : public ::testing::TestWithParam<Accepted> {};

TEST_P(AcceptedLine, IsHandled) {
  EXPECT_EQ(callsFor(GetParam().line + "\n"), wheelCalls(GetParam().dy));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, AcceptedLine,
    ::testing::Values(Accepted{" \t{ \"t\" : \"wheel\" , \"dy\" : 3 } \t\r", 3},
                      Accepted{"\xEF\xBB\xBF{\"t\":\"wheel\",\"dy\":3}", 3},
                      Accepted{R"({"\u0074":"w\u0068eel","dy":3})", 3},
                      Accepted{R"({"t":"wheel","dy":5,"dy":3})", 3},
                      Accepted{R"({"t":"wheel","dy":3,"other":{"a":[1,{"b":null}],"c":"\"}"}})", 3},
                      Accepted{R"({"t":"wheel","dy":3e0,"x":"\uD800 lone \uDC00"})", 3},
                      Accepted{R"({"t":"wheel","dy":-3E+0})", -3},
                      Accepted{R"({"t":"wheel","dy":1e400})", 2000},
                      Accepted{R"({"t":"wheel","dy":-1e99999999999999999999})", -2000},
                      Accepted{R"({"t":"wheel","dy":1e-400})", 0},
                      Accepted{R"({"t":"wheel","dy":123456789012345678901234567890})", 2000}));

TEST(LineEndings, CarriageReturnLineFeedAndAMissingFinalLineFeedStillEndLines) {
  EXPECT_THAT(callsFor("{\"t\":\"wheel\",\"dy\":1}\r\n{\"t\":\"wheel\",\"dy\":2}"),
              ElementsAre("wheel unit 0 count 2 (1,0,0) from s1 -> e1", "post e1", "release e1",
                          "wheel unit 0 count 2 (2,0,0) from s1 -> e2", "post e2", "release e2"));
}

TEST(DeepNesting, AMillionOpenBracketsAreDroppedAndDeepMembersAreSkipped) {
  const std::string deep(1'000'000, '[');
  const std::string closed(1'000'000, ']');
  const std::string input = deep + "\n" + R"({"t":"wheel","dy":1,"x":)" + deep + closed + "}\n" +
                            R"({"t":"wheel","dy":7,"x":)" + deep + "}\n" +
                            R"({"t":"wheel","dy":2,"x":)" + std::string(500'000, '{') + "}\n";
  EXPECT_THAT(callsFor(input),
              ElementsAre("wheel unit 0 count 2 (1,0,0) from s1 -> e1", "post e1", "release e1"));
}

struct Modifiers {
  std::string mods;
  std::string flags;
};

class ModifierList : public ::testing::TestWithParam<Modifiers> {};

TEST_P(ModifierList, GivesTheFlagsOfAMove) {
  const std::string line = R"({"t":"mouseMove","mods":)" + GetParam().mods + "}\n";
  EXPECT_THAT(callsFor(line), ::testing::Contains("flags e1 " + GetParam().flags));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ModifierList,
    ::testing::Values(Modifiers{R"(["shift"])", "0x20000"}, Modifiers{R"(["control"])", "0x40000"},
                      Modifiers{R"(["alt"])", "0x80000"}, Modifiers{R"(["meta"])", "0x100000"},
                      Modifiers{R"(["meta","shift","alt","control"])", "0x1E0000"},
                      Modifiers{R"(["Shift","meta","meta"])", "0x100000"},
                      Modifiers{R"(["shift",1])", "0x0"}, Modifiers{R"(["shift",null])", "0x0"},
                      Modifiers{R"([["shift"]])", "0x0"}, Modifiers{R"("shift")", "0x0"},
                      Modifiers{R"({"shift":true})", "0x0"}, Modifiers{"[]", "0x0"},
                      Modifiers{R"(["cmd","ctrl","option"," shift"])", "0x0"}));

TEST(ModifierList, IsReadForEveryCommandButOnlyMouseAndKeyEventsCarryIt) {
  EXPECT_EQ(callsFor(R"({"t":"mouseDown","mods":["shift",1]})"
                     "\n"),
            (std::vector<std::string>{"mouse 1 (0,0) button 0 from s1 -> e1", "clicks e1 1",
                                      "flags e1 0x0", "post e1", "release e1"}));
  EXPECT_EQ(callsFor(R"({"t":"wheel","dy":1,"mods":["shift","meta"]})"
                     "\n"),
            wheelCalls(1));
}

// After a left press, a line that is not a command must neither post nor
// release the button: the following move is still a left drag.
class NotACommand : public ::testing::TestWithParam<std::string> {};

TEST_P(NotACommand, PostsNothingAndKeepsTheState) {
  const std::string input = R"({"t":"mouseDown"})"
                            "\n" +
                            GetParam() + "\n" + R"({"t":"mouseMove"})" + "\n";
  const auto calls = callsFor(input);
  EXPECT_THAT(calls,
              ElementsAre("mouse 1 (0,0) button 0 from s1 -> e1", "clicks e1 1", "flags e1 0x0",
                          "post e1", "release e1", "mouse 6 (0,0) button 0 from s1 -> e2",
                          "clicks e2 1", "flags e2 0x0", "post e2", "release e2"));
}

INSTANTIATE_TEST_SUITE_P(Names, NotACommand,
                         ::testing::Values(R"({})", R"({"t":5})", R"({"t":"click"})",
                                           R"({"t":"mouseup"})", R"({"t":"MouseUp"})",
                                           R"({"t":["mouseUp"]})", R"({"t":null})",
                                           R"({"t":"mouseUp "})", R"({"T":"mouseUp"})"));

TEST(IllTypedKeys, TakeTheirDefaults) {
  fakes::RecordingEvents events;
  events.setBounds({100, 50, 800, 600});
  testing_input::runInput(events,
                          R"({"t":"mouseMove","x":"0.5","y":0.5})"
                          "\n"
                          R"({"t":"mouseMove","x":true,"y":[1]})"
                          "\n"
                          R"({"t":"mouseDown","x":{"v":1},"y":null,"button":1,"clicks":"2"})"
                          "\n");
  EXPECT_THAT(events.linesOf("mouse"), ElementsAre("mouse 5 (100,350) button 0 from s1 -> e1",
                                                   "mouse 5 (100,50) button 0 from s1 -> e2",
                                                   "mouse 1 (100,50) button 0 from s1 -> e3"));
  EXPECT_THAT(events.linesOf("clicks"), ElementsAre("clicks e1 1", "clicks e2 1", "clicks e3 1"));
}

TEST(Startup, CreatesOneHidSystemStateSourceAndNothingElse) {
  fakes::RecordingEvents events;
  testing_input::runInput(events, "");
  EXPECT_THAT(events.log(), ElementsAre("source 1 -> s1"));
}

TEST(Startup, WithoutASourceEventsAreMadeWithoutOne) {
  fakes::RecordingEvents events;
  events.failCreations(fakes::Creation::Source);
  EXPECT_EQ(testing_input::runInput(events, R"({"t":"wheel","dy":1})"), 0);
  EXPECT_THAT(events.log(),
              ElementsAre("source 1 -> none", "wheel unit 0 count 2 (1,0,0) from none -> e1",
                          "post e1", "release e1"));
}

TEST(Loop, EndsWithStatusZeroAndNothingPostedForEmptyInput) {
  fakes::RecordingEvents events;
  EXPECT_EQ(testing_input::runInput(events, ""), 0);
  EXPECT_THAT(testing_input::eventCalls(events), IsEmpty());
}

}  // namespace

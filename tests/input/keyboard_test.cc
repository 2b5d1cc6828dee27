// Keyboard commands: named keys with the shortcut rule and the lower-case
// retry, typing by characters and 20-unit chunks, and the key-name table.
#include "input/keyboard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "input/key_codes.h"
#include "tests/fakes/concat.h"
#include "tests/input/injector_harness.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing_input::callsFor;

std::vector<std::string> keyCalls(int code, const std::string& direction,
                                  const std::string& flags) {
  return {fakes::concat({"key ", std::to_string(code), " ", direction, " from s1 -> e1"}),
          "flags e1 " + flags, "post e1", "release e1"};
}

struct KeyCase {
  std::string line;
  std::vector<std::string> calls;
};

class NamedKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(NamedKey, PostsExactlyTheseCalls) {
  EXPECT_THAT(callsFor(GetParam().line + "\n"), ElementsAreArray(GetParam().calls));
}

INSTANTIATE_TEST_SUITE_P(
    ShortcutRule, NamedKey,
    ::testing::Values(
        KeyCase{R"({"t":"keyDown","key":"a"})", {}},
        KeyCase{R"({"t":"keyDown","key":"a","mods":["shift","alt"]})", {}},
        KeyCase{R"({"t":"keyDown","key":"a","mods":["control"]})", keyCalls(0, "down", "0x40000")},
        KeyCase{R"({"t":"keyUp","key":"a","mods":["meta","alt"]})", keyCalls(0, "up", "0x180000")},
        KeyCase{R"({"t":"keyDown","key":"Enter"})", keyCalls(36, "down", "0x0")},
        KeyCase{R"({"t":"keyUp","key":"Enter","mods":["meta","shift"]})",
                keyCalls(36, "up", "0x120000")},
        KeyCase{R"({"t":"keyDown","key":"F10","mods":["alt"]})", keyCalls(109, "down", "0x80000")},
        KeyCase{R"({"t":"keyDown","key":"é","mods":["shift"]})", {}}));

INSTANTIATE_TEST_SUITE_P(
    Lookup, NamedKey,
    ::testing::Values(
        KeyCase{R"({"t":"keyDown","key":"A","mods":["meta"]})", keyCalls(0, "down", "0x100000")},
        KeyCase{R"({"t":"keyDown","key":"enter"})", {}},
        KeyCase{R"({"t":"keyDown","key":"ENTER","mods":["control"]})", {}},
        KeyCase{R"({"t":"keyDown","key":"f1","mods":["control"]})", {}},
        KeyCase{R"({"t":"keyDown","key":"Ab","mods":["control"]})", {}},
        KeyCase{R"({"t":"keyDown","key":" ","mods":["control"]})", {}},
        KeyCase{R"({"t":"keyDown","key":"","mods":["control"]})", {}},
        KeyCase{R"({"t":"keyDown","key":"Space"})", keyCalls(49, "down", "0x0")},
        KeyCase{R"({"t":"keyDown","key":"\\","mods":["control"]})",
                keyCalls(42, "down", "0x40000")},
        KeyCase{R"({"t":"keyDown","key":"`","mods":["control"]})", keyCalls(50, "down", "0x40000")},
        KeyCase{R"({"t":"keyDown","key":"é","mods":["control"]})", {}},
        KeyCase{R"({"t":"keyDown","key":5,"mods":["control"]})", {}},
        KeyCase{R"({"t":"keyDown","mods":["control"]})", {}}));

// Canonically equivalent names find the same row: U+037E GREEK QUESTION MARK
// is ";" and U+212A KELVIN SIGN lower-cases (and normalises) to "k".
INSTANTIATE_TEST_SUITE_P(
    CanonicalEquivalence, NamedKey,
    ::testing::Values(KeyCase{"{\"t\":\"keyDown\",\"key\":\"\u037E\",\"mods\":[\"control\"]}",
                              keyCalls(41, "down", "0x40000")},
                      KeyCase{"{\"t\":\"keyUp\",\"key\":\"\u212A\",\"mods\":[\"meta\"]}",
                              keyCalls(40, "up", "0x100000")},
                      KeyCase{"{\"t\":\"keyDown\",\"key\":\"\u1FEF\",\"mods\":[\"meta\"]}",
                              keyCalls(50, "down", "0x100000")}));

TEST(KeyCodes, HoldTheSeventyThreeRowsOfAnAnsiKeyboard) {
  const std::vector<std::pair<std::string, std::uint16_t>> expected{
      {"a", 0},          {"s", 1},          {"d", 2},        {"f", 3},       {"h", 4},
      {"g", 5},          {"z", 6},          {"x", 7},        {"c", 8},       {"v", 9},
      {"b", 11},         {"q", 12},         {"w", 13},       {"e", 14},      {"r", 15},
      {"y", 16},         {"t", 17},         {"1", 18},       {"2", 19},      {"3", 20},
      {"4", 21},         {"6", 22},         {"5", 23},       {"=", 24},      {"9", 25},
      {"7", 26},         {"-", 27},         {"8", 28},       {"0", 29},      {"]", 30},
      {"o", 31},         {"u", 32},         {"[", 33},       {"i", 34},      {"p", 35},
      {"l", 37},         {"j", 38},         {"'", 39},       {"k", 40},      {";", 41},
      {"\x5C", 42},      {",", 43},         {"/", 44},       {"n", 45},      {"m", 46},
      {".", 47},         {"\x60", 50},      {"Enter", 36},   {"Tab", 48},    {"Space", 49},
      {"Backspace", 51}, {"Escape", 53},    {"Delete", 117}, {"Home", 115},  {"End", 119},
      {"PageUp", 116},   {"PageDown", 121}, {"Left", 123},   {"Right", 124}, {"Down", 125},
      {"Up", 126},       {"F1", 122},       {"F2", 120},     {"F3", 99},     {"F4", 118},
      {"F5", 96},        {"F6", 97},        {"F7", 98},      {"F8", 100},    {"F9", 101},
      {"F10", 109},      {"F11", 103},      {"F12", 111}};
  const input::KeyCodes keyCodes = input::makeKeyCodes();
  EXPECT_EQ(keyCodes.size(), expected.size());
  for (const auto& [name, code] : expected) {
    const auto found = keyCodes.find(name);
    ASSERT_NE(found, keyCodes.end()) << name;
    EXPECT_EQ(found->second, code) << name;
  }
}

TEST(KeyEvent, FailedCreationPostsNothing) {
  fakes::RecordingEvents events;
  events.failCreations(fakes::Creation::Keyboard, {1});
  testing_input::runInput(
      events, "{\"t\":\"keyDown\",\"key\":\"Tab\"}\n{\"t\":\"keyUp\",\"key\":\"Tab\"}\n");
  EXPECT_THAT(testing_input::eventCalls(events),
              ElementsAre("key 48 down from s1 -> none", "key 48 up from s1 -> e1", "flags e1 0x0",
                          "post e1", "release e1"));
}

// The calls of a typed chunk pair: key-down then key-up, each carrying `units`.
std::vector<std::string> chunkCalls(int firstEvent, const std::string& units) {
  const std::string down = fakes::concat({"e", std::to_string(firstEvent)});
  const std::string up = fakes::concat({"e", std::to_string(firstEvent + 1)});
  return {"key 0 down from s1 -> " + down,
          "unicode " + down + " " + units,
          "post " + down,
          "release " + down,
          "key 0 up from s1 -> " + up,
          "unicode " + up + " " + units,
          "post " + up,
          "release " + up};
}

TEST(Char, TypesOneCharacterAsAKeyDownAndKeyUpWithoutFlags) {
  EXPECT_EQ(callsFor(R"({"t":"char","key":"x","mods":["control","meta"]})"
                     "\n"),
            chunkCalls(1, "0078"));
}

TEST(Char, TakesAnEWithACombiningAccentAsOneCharacter) {
  EXPECT_EQ(callsFor("{\"t\":\"char\",\"key\":\"e\xCC\x81\"}\n"), chunkCalls(1, "0065 0301"));
}

TEST(Char, TakesAFlagOfTwoRegionalIndicatorsAsOneCharacter) {
  EXPECT_EQ(callsFor("{\"t\":\"char\",\"key\":\"\U0001F1EB\U0001F1F7\"}\n"),
            chunkCalls(1, "D83C DDEB D83C DDF7"));
}

class CharTypesNothing : public ::testing::TestWithParam<std::string> {};

TEST_P(CharTypesNothing, ForThisKey) {
  EXPECT_THAT(callsFor(R"({"t":"char",)" + GetParam() + "}\n"), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Keys, CharTypesNothing,
                         ::testing::Values(R"("key":" ")", R"("key":"ab")", R"("key":"")",
                                           R"("key":"e\u0301x")", R"("key":1)", R"("key":["x"])",
                                           R"("text":"x")"));

TEST(Text, CutsIntoChunksOfTwentyUnitsEvenInsideASurrogatePair) {
  // 19 letters, then U+1F600 as D83D DE00: the first chunk ends on the high
  // surrogate and the second holds the low one alone.
  const std::string text = std::string(19, 'a') + "\U0001F600";
  const auto calls = callsFor(R"({"t":"text","text":")" + text + "\"}\n");
  std::string first;
  for (int i = 0; i < 19; ++i) first += "0061 ";
  first += "D83D";
  std::vector<std::string> expected = chunkCalls(1, first);
  const auto second = chunkCalls(3, "DE00");
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(calls, expected);
}

TEST(Text, FortyFiveUnitsMakeChunksOfTwentyTwentyAndFive) {
  fakes::RecordingEvents events;
  testing_input::runInput(events, R"({"t":"text","text":")" + std::string(45, 'z') + "\"}\n");
  const auto unicode = events.linesOf("unicode");
  ASSERT_EQ(unicode.size(), 6U);
  const std::vector<std::size_t> sizes{20, 20, 20, 20, 5, 5};
  for (std::size_t i = 0; i < unicode.size(); ++i) {
    EXPECT_EQ(std::count(unicode[i].begin(), unicode[i].end(), ' '), sizes[i] + 1) << unicode[i];
  }
  EXPECT_THAT(
      events.linesOf("key"),
      ElementsAre("key 0 down from s1 -> e1", "key 0 up from s1 -> e2", "key 0 down from s1 -> e3",
                  "key 0 up from s1 -> e4", "key 0 down from s1 -> e5", "key 0 up from s1 -> e6"));
}

TEST(Text, TypesOnlyTheFirstFiveThousandCharacters) {
  // Each "e" + combining acute is one character of two units: 5000 of them
  // are 10000 units, 500 chunks; the next 1000 characters are dropped.
  std::string text;
  for (int i = 0; i < 6000; ++i) text += i < 5000 ? "e\xCC\x81" : "x";
  fakes::RecordingEvents events;
  testing_input::runInput(events, R"({"t":"text","text":")" + text + "\"}\n");
  const auto unicode = events.linesOf("unicode");
  ASSERT_EQ(unicode.size(), 1000U);
  for (const std::string& line : unicode)
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("0078")));
  EXPECT_THAT(unicode.back(), ::testing::EndsWith("0065 0301 0065 0301"));
}

TEST(Text, FailedCreationSkipsOnlyThatEventOfThePair) {
  fakes::RecordingEvents events;
  events.failCreations(fakes::Creation::Keyboard, {1, 4});
  testing_input::runInput(events, R"({"t":"text","text":")" + std::string(21, 'q') + "\"}\n");
  EXPECT_THAT(events.linesOf("key"),
              ElementsAre("key 0 down from s1 -> none", "key 0 up from s1 -> e1",
                          "key 0 down from s1 -> e2", "key 0 up from s1 -> none"));
  EXPECT_THAT(events.linesOf("post"), ElementsAre("post e1", "post e2"));
  EXPECT_THAT(events.linesOf("unicode"),
              ElementsAre(::testing::StartsWith("unicode e1 0071"), "unicode e2 0071"));
}

class TextTypesNothing : public ::testing::TestWithParam<std::string> {};

TEST_P(TextTypesNothing, ForThisCommand) { EXPECT_THAT(callsFor(GetParam() + "\n"), IsEmpty()); }

INSTANTIATE_TEST_SUITE_P(Commands, TextTypesNothing,
                         ::testing::Values(R"({"t":"text","text":""})", R"({"t":"text"})",
                                           R"({"t":"text","text":null})",
                                           R"({"t":"text","key":"abc"})"));

TEST(Text, TypesUnitsWithoutNormalisingAndIllFormedInputAsReplacementCharacters) {
  // A decomposed "é" stays decomposed; an escaped lone surrogate and a raw
  // byte that is not UTF-8 are each one U+FFFD.
  EXPECT_EQ(callsFor(R"({"t":"text","text":"e\u0301\uDC00\u00e9)"
                     "\xFF\"}\n"),
            chunkCalls(1, "0065 0301 FFFD 00E9 FFFD"));
}

}  // namespace

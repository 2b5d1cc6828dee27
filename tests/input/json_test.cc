// The strict JSON reader: what members it keeps, numbers of any magnitude,
// nesting deeper than any call stack, and agreement on grammar with an
// independent, widely used reader.
#include "input/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <variant>

#include "input/commands.h"

namespace {

using input::json::parseObject;

TEST(Members, KeepScalarsStringArraysAndMarkers) {
  const auto object =
      parseObject(R"({"n":-12.5e1,"i":-42,"s":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","l":["x","y"],)"
                  R"("m":["x",1,["y"]],"o":{"a":[{}]},"z":null,"b":false})");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(std::get<input::json::Number>(object->at("n")).value, -125.0);
  EXPECT_FALSE(std::get<input::json::Number>(object->at("n")).integer.has_value());
  EXPECT_EQ(std::get<input::json::Number>(object->at("i")).integer, -42);
  EXPECT_EQ(std::get<std::string>(object->at("s")), "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_THAT(input::stringListAt(*object, "l"),
              ::testing::Pointee(::testing::ElementsAre("x", "y")));
  EXPECT_EQ(input::stringListAt(*object, "m"), nullptr);
  EXPECT_TRUE(std::holds_alternative<input::json::NestedObject>(object->at("o")));
  EXPECT_TRUE(std::holds_alternative<input::json::Null>(object->at("z")));
  EXPECT_EQ(std::get<bool>(object->at("b")), false);
}

TEST(Members, AreStoredUnderTheirCanonicalNameAndTheLastRepeatWins) {
  // "e" + combining acute and the precomposed "é" are one name.
  const auto object = parseObject("{\"e\xCC\x81\":1,\"\xC3\xA9\":2,\"t\":\"a\",\"t\":\"b\"}");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->size(), 2U);
  EXPECT_EQ(input::numberAt(*object, "\xC3\xA9"), 2.0);
  EXPECT_EQ(*input::stringAt(*object, "t"), "b");
}

struct Magnitude {
  std::string literal;
  double value;
  std::optional<std::int64_t> whole;
};

class Numbers : public ::testing::TestWithParam<Magnitude> {};

TEST_P(Numbers, ReadAsTheNearestDoubleAndAsAWholeNumberWhenOne) {
  const auto object = parseObject(R"({"v":)" + GetParam().literal + "}");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(input::numberAt(*object, "v"), GetParam().value);
  EXPECT_EQ(input::wholeNumberAt(*object, "v"), GetParam().whole);
}

constexpr double kInf = HUGE_VAL;

INSTANTIATE_TEST_SUITE_P(
    Table, Numbers,
    ::testing::Values(Magnitude{"0", 0, 0}, Magnitude{"-0", 0, 0}, Magnitude{"2.0", 2, 2},
                      Magnitude{"2.5", 2.5, std::nullopt}, Magnitude{"25e-1", 2.5, std::nullopt},
                      Magnitude{"1e400", kInf, std::nullopt},
                      Magnitude{"-1E+400", -kInf, std::nullopt},
                      Magnitude{"0.00000000001e411", kInf, std::nullopt}, Magnitude{"1e-400", 0, 0},
                      Magnitude{"-1e-400", 0, 0}, Magnitude{"100000e-405", 0, 0},
                      Magnitude{"9007199254740993", 9007199254740992.0, 9007199254740993},
                      Magnitude{"9223372036854775807", 9223372036854775807.0,
                                std::numeric_limits<std::int64_t>::max()},
                      Magnitude{"-9223372036854775808", -9223372036854775808.0,
                                std::numeric_limits<std::int64_t>::min()},
                      Magnitude{"9223372036854775808", 9223372036854775808.0, std::nullopt},
                      Magnitude{"4611686018427387904e1", 46116860184273879040.0, std::nullopt},
                      Magnitude{"1.7976931348623157e308", 1.7976931348623157e308, std::nullopt}));

TEST(Booleans, AreNotNumbers) {
  const auto object = parseObject(R"({"v":true})");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(input::numberAt(*object, "v"), std::nullopt);
  EXPECT_EQ(input::wholeNumberAt(*object, "v"), std::nullopt);
}

// Runs `parse` on a thread whose stack is far smaller than a recursive
// reader would need for a million levels.
bool parsesOnASmallStack(const std::string& text) {
  struct Job {
    const std::string* text;
    bool parsed;
  } job{&text, false};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, std::size_t{128} * 1024);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* raw) -> void* {
        auto* running = static_cast<Job*>(raw);
        running->parsed = parseObject(*running->text).has_value();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(created, 0);
  if (created == 0) pthread_join(thread, nullptr);
  return job.parsed;
}

TEST(Nesting, AMillionLevelsNeitherCrashNorRecurse) {
  const std::string open(1'000'000, '[');
  const std::string close(1'000'000, ']');
  EXPECT_FALSE(parsesOnASmallStack(open));
  EXPECT_FALSE(parsesOnASmallStack(open + close));
  EXPECT_TRUE(parsesOnASmallStack(R"({"a":)" + open + close + "}"));
  EXPECT_FALSE(parsesOnASmallStack(R"({"a":)" + open + close + "]}"));
  std::string objects;
  for (int i = 0; i < 300'000; ++i) objects += R"({"k":[)";
  for (int i = 0; i < 300'000; ++i) objects += "]}";
  EXPECT_TRUE(parsesOnASmallStack(R"({"a":)" + objects + "}"));
}

// What the independent reader makes of a text: accepted, rejected, or none
// where it differs from ours by design (numbers beyond the double range and
// unpaired surrogate escapes, which it rejects and we read).
std::optional<bool> independentVerdict(const std::string& text) {
  try {
    const auto value = nlohmann::json::parse(text);
    return value.is_object();
  } catch (const nlohmann::json::out_of_range&) {
    return std::nullopt;
  } catch (const nlohmann::json::parse_error& error) {
    if (std::string(error.what()).find("surrogate") != std::string::npos) return std::nullopt;
    return false;
  }
}

// Derives documents from seeds by deleting, duplicating or replacing a few
// characters with JSON-significant ones, and checks that both readers agree
// on which are one JSON object.
TEST(Grammar, AgreesWithAnIndependentReaderOnMutatedDocuments) {
  const std::vector<std::string> seeds{
      R"({"t":"mouseMove","x":0.25,"y":-1.5e-3,"mods":["shift","meta"]})",
      R"( { "a" : [ 1 , true , false , null , { "b" : "c\"\\" } , [ ] ] , "e" : { } } )",
      R"({"k":"\u00e9\ud83d\ude00\n","n":-0.0E+2,"z":[[0],[1e5,2E-5]]})",
  };
  const std::string alphabet = "{}[]:,\"\\ 0123456789-+.eEtrufalsn\t";
  std::mt19937 random(20261216);
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text.erase(at, 1);
          break;
        case 1:
          text.insert(at, 1, text[at]);
          break;
        default:
          text[at] = alphabet[random() % alphabet.size()];
          break;
      }
    }
    const auto expected = independentVerdict(text);
    if (expected) {
      EXPECT_EQ(parseObject(text).has_value(), *expected) << text;
    }
  }
}

}  // namespace

#include "input/common/utf16_joiner.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace input::common {
namespace {

struct JoinCase {
  const char* name;
  std::vector<std::u16string> chunks;
  std::u32string typed;  // everything decoded, then flushed
};

// gtest finds this printer by its name.
void PrintTo(const JoinCase& c, std::ostream* out) {  // NOLINT(readability-identifier-naming)
  *out << c.name;
}

class Utf16JoinerTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(Utf16JoinerTest, TypesEachCodePointOnce) {
  Utf16Joiner joiner;
  std::u32string typed;
  for (const std::u16string& chunk : GetParam().chunks) {
    typed += joiner.decode(chunk);
  }
  typed += joiner.flush();
  EXPECT_EQ(typed, GetParam().typed);
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, Utf16JoinerTest,
    ::testing::Values(JoinCase{"bmp", {u"a\u00e9\u4e2d"}, U"a\u00e9\u4e2d"},
                      JoinCase{"pairInOneChunk", {u"x\U0001F600y"}, U"x\U0001F600y"},
                      JoinCase{
                          "pairCutBetweenChunks", {u"abc\xD83D", u"\xDE00z"}, U"abc\U0001F600z"},
                      JoinCase{"highThenNonLow", {u"a\xD83D", u"b"}, U"a\uFFFDb"},
                      JoinCase{"loneLow", {u"\xDE00q"}, U"\uFFFDq"},
                      JoinCase{"twoHighs", {u"\xD83D\xD83D\xDE00"}, U"\uFFFD\U0001F600"},
                      JoinCase{"highNeverCompleted", {u"a\xD83D"}, U"a\uFFFD"},
                      JoinCase{"highAloneThenPair",
                               {u"\xD83D", u"\xDE00", u"\xD83D", u"\xDE01"},
                               U"\U0001F600\U0001F601"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf16JoinerTest, HoldsBackAHighSurrogateUntilItsPartnerComes) {
  Utf16Joiner joiner;
  EXPECT_EQ(joiner.decode(std::u16string(u"ab\xD83D")), U"ab");
  EXPECT_EQ(joiner.decode(std::u16string(u"\xDE00")), U"\U0001F600");
  EXPECT_EQ(joiner.flush(), U"");
}

}  // namespace
}  // namespace input::common

// Repair of ill-formed UTF-8 by maximal subparts, and the windowed walk that
// lets lines longer than ICU's 32-bit indices be repaired and converted.
#include "input/unicode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using input::unicode::repairUtf8;
using input::unicode::toUtf16;

const std::string kFffd = "\xEF\xBF\xBD";

struct Repair {
  std::string bytes;
  std::string repaired;
};

class RepairUtf8 : public ::testing::TestWithParam<Repair> {};

TEST_P(RepairUtf8, ReplacesEachMaximalSubpart) {
  EXPECT_EQ(repairUtf8(GetParam().bytes), GetParam().repaired);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RepairUtf8,
    ::testing::Values(Repair{"plain", "plain"},
                      Repair{"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
                      Repair{"a\xFF"
                             "b",
                             "a" + kFffd + "b"},
                      // a truncated four-byte sequence is one maximal subpart
                      Repair{"\xF0\x9F\x98"
                             "b",
                             kFffd + "b"},
                      // C0 can never start a sequence: each byte on its own
                      Repair{"\xC0\xAF", kFffd + kFffd},
                      // an encoded surrogate: ED may not be followed by A0
                      Repair{"\xED\xA0\x80", kFffd + kFffd + kFffd},
                      // beyond U+10FFFF
                      Repair{"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
                      Repair{"\xE2\x82"
                             "\xE2\x82\xAC",
                             kFffd + "\xE2\x82\xAC"},
                      Repair{"\x80\x80", kFffd + kFffd}, Repair{"end\xE2", "end" + kFffd}));

TEST(Windows, GiveTheSameResultWhereverTheirEdgesFall) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF0\x9F\xFF";
  const std::string whole = repairUtf8(text);
  const std::u16string units = toUtf16(whole);
  for (std::size_t window = 8; window < 24; ++window) {
    EXPECT_EQ(repairUtf8(text, window), whole) << window;
    EXPECT_EQ(toUtf16(whole, window), units) << window;
    EXPECT_FALSE(input::unicode::isWellFormedUtf8(text, window)) << window;
    EXPECT_TRUE(input::unicode::isWellFormedUtf8(whole, window)) << window;
  }
  EXPECT_EQ(units.size(), 40U * 7);
}

TEST(Characters, AreExtendedGraphemeClusters) {
  using input::unicode::isOneCharacter;
  using input::unicode::prefixOfCharacters;
  EXPECT_TRUE(isOneCharacter("e\xCC\x81"));
  EXPECT_TRUE(isOneCharacter("\r\n"));
  EXPECT_TRUE(isOneCharacter("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"));  // woman ZWJ laptop
  EXPECT_FALSE(isOneCharacter(""));
  EXPECT_FALSE(isOneCharacter("ab"));
  EXPECT_EQ(prefixOfCharacters("e\xCC\x81xy", 2), 4U);
  EXPECT_EQ(prefixOfCharacters("ab", 5), 2U);
  EXPECT_EQ(prefixOfCharacters("ab", 0), 0U);
}

}  // namespace

// Repair of ill-formed UTF-8 to U+FFFD, one per maximal subpart.
#include "speech/utf8_repair.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Joined on with + rather than written inside longer literals, because a hex escape swallows hex
// digits that follow it: \xBD before a "b" would be read as one escape.
const std::string fffd = "\xEF\xBF\xBD";

// The strings are built from literals, which end at the first zero byte, so a row can't hold one
// this way.
struct RepairCase {
  const char* name;
  std::string input;
  std::string repaired;
  friend std::ostream& operator<<(std::ostream& out, const RepairCase& c) { return out << c.name; }
};

class Utf8Repair : public testing::TestWithParam<RepairCase> {};

TEST_P(Utf8Repair, EachMaximalSubpartBecomesOneReplacement) {
  EXPECT_EQ(speech::repairUtf8(GetParam().input), GetParam().repaired);
}

// A cut-off but valid start is one piece: E2 82 gives one U+FFFD. E0 can't be followed by 80, so
// E0 80 AF falls into three, and ED A0 and F4 90 break up likewise. In the last row F1 80 80, E1
// 80 and C2 give one each before the "b".
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8Repair,
    testing::Values(
        RepairCase{"asciiUnchanged", "en-US", "en-US"}, RepairCase{"empty", "", ""},
        RepairCase{"everyLengthUnchanged", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA4\xF4\x8F\xBF\xBF",
                   "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA4\xF4\x8F\xBF\xBF"},
        RepairCase{"neverAByte", "en\xFF-US", "en" + fffd + "-US"},
        RepairCase{"loneContinuations", "\x80\xBF", fffd + fffd},
        RepairCase{"truncatedThreeIsOne", "\xE2\x82(", fffd + "("},
        RepairCase{"truncatedFourIsOne", "\xF0\x9F\x8E", fffd},
        RepairCase{"truncatedAtTheEnd", "de\xC3", "de" + fffd},
        RepairCase{"overlongTwoBytesIsTwo", "\xC0\xAF", fffd + fffd},
        RepairCase{"overlongThreeBytesIsThree", "\xE0\x80\xAF", fffd + fffd + fffd},
        RepairCase{"surrogateIsThree", "\xED\xA0\x80", fffd + fffd + fffd},
        RepairCase{"aboveTheRangeIsFour", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        // Unicode's own example (chapter 3, U+FFFD substitution).
        RepairCase{"unicodeExample", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                   "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

/*
 * Runs formatUtterance() over a table of hypotheses, one parameterised test per row, and compares
 * the exact text for a given pair of flags.
 */
#include "speech/linux/pocketsphinx/transcript_format.h"

#include <gtest/gtest.h>

namespace speech::linux_backend {
namespace {

// The rows below fill these fields by position. Swapping the two flags would still compile and
// quietly change what the rows test.
struct FormatCase {
  std::string hypothesis;
  bool punctuate;
  bool closed;
  std::string expected;
};

class FormatUtteranceTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatUtteranceTest, Formats) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(formatUtterance(c.hypothesis, c.punctuate, c.closed), c.expected);
}

// In the row with fillers, five tokens drop out and "forward(2)" loses its mark, which leaves "go
// forward" to be capitalised and closed. The filler-only row shows that a closed utterance without
// words gets no full stop, and the last row that closing adds none when punctuation is off.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatUtteranceTest,
    testing::Values(FormatCase{"go forward ten meters", true, true, "Go forward ten meters."},
                    // The utterance in progress has no full stop yet.
                    FormatCase{"go forward", true, false, "Go forward"},
                    FormatCase{"i think i'm", true, false, "I think I'm"},
                    FormatCase{"then i've seen it i'd say i'll go", true, true,
                               "Then I've seen it I'd say I'll go."},
                    // Words that merely start with an i stay as they are.
                    FormatCase{"it is ill", true, true, "It is ill."},
                    FormatCase{"<s> go <sil> [noise] forward(2) ++breath++ </s>", true, true,
                               "Go forward."},
                    FormatCase{"", true, true, ""}, FormatCase{"<sil> [noise]", true, true, ""},
                    FormatCase{"i see read(2)", false, true, "i see read"}));

}  // namespace
}  // namespace speech::linux_backend

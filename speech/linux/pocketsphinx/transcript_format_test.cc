#include "speech/linux/pocketsphinx/transcript_format.h"

#include <gtest/gtest.h>

namespace speech::linux_backend {
namespace {

struct FormatCase {
  std::vector<std::string> sentences;
  std::string current;
  bool punctuate;
  bool isFinal;
  std::string expected;
};

class FormatTranscriptTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatTranscriptTest, Formats) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(formatTranscript(c.sentences, c.current, c.punctuate, c.isFinal), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatTranscriptTest,
    testing::Values(
        FormatCase{{}, "go forward ten meters", true, true, "Go forward ten meters."},
        FormatCase{{}, "go forward", true, false, "Go forward"},
        FormatCase{{"he was not an ill disposed young man"},
                   "i think i'm",
                   true,
                   false,
                   "He was not an ill disposed young man. I think I'm"},
        FormatCase{{"i'll go", "then i've seen it i'd say"},
                   "",
                   true,
                   true,
                   "I'll go. Then I've seen it I'd say."},
        // Words that merely start with an i stay as they are.
        FormatCase{{}, "it is ill", true, true, "It is ill."},
        FormatCase{
            {}, "<s> go <sil> [noise] forward(2) ++breath++ </s>", true, true, "Go forward."},
        FormatCase{{}, "", true, true, ""}, FormatCase{{}, "<sil>", true, true, ""},
        FormatCase{{"i see"}, "go", false, true, "i see go"}));

}  // namespace
}  // namespace speech::linux_backend

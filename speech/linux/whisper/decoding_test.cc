// Decoding with whisper-tiny: no text out of sounds that hold no words, a
// loop cut, the token cap and the prompt; and the loop finder on its own.
#include "speech/linux/whisper/decoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "speech/linux/whisper/test_model.h"

namespace speech::whisper {
namespace {

class DecodingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto tiny = tinyModel();
    ASSERT_EQ(errorOf(tiny), nullptr) << errorOf(tiny)->message;
    model_ = std::get<const WhisperModel*>(tiny);
  }

  Transcript transcribeOrFail(std::span<const float> samples, const DecodingOptions& options = {}) {
    auto result = transcribe(*model_, samples, "<|en|>", options);
    if (const Error* error = errorOf(result)) {
      ADD_FAILURE() << error->message;
      return {};
    }
    return std::get<Transcript>(result);
  }

  const WhisperModel* model_ = nullptr;
};

constexpr float kSecond = 16000.0F;

// seconds of a sound: sample(i, rng) at each step.
std::vector<float> sound(float seconds, const std::function<float(int, std::mt19937&)>& sample) {
  std::mt19937 rng(28);
  std::vector<float> samples(static_cast<std::size_t>(seconds * kSecond));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = sample(static_cast<int>(i), rng);
  }
  return samples;
}

float white(std::mt19937& rng) { return std::uniform_real_distribution<float>(-1.0F, 1.0F)(rng); }

struct Wordless {
  const char* name;
  std::vector<float> samples;
};

std::vector<Wordless> wordlessSounds() {
  // A breath: low-passed noise swelling and fading over 0.8 s, in quiet.
  float low = 0.0F;
  auto breath = [&low](int i, std::mt19937& rng) {
    const float t = static_cast<float>(i) / kSecond - 1.0F;
    const float envelope = t < 0.0F || t > 0.8F ? 0.0F : std::sin(3.14159F * t / 0.8F);
    low += 0.3F * (white(rng) - low);
    return 0.3F * envelope * low;
  };
  return {
      {"ten seconds of silence", std::vector<float>(std::size_t{10} * 16000, 0.0F)},
      {"ten seconds of steady noise",
       sound(10, [](int, std::mt19937& rng) { return 0.05F * white(rng); })},
      {"a hum", sound(10,
                      [](int i, std::mt19937&) {
                        return 0.1F *
                               std::sin(2.0F * 3.14159F * 100.0F * static_cast<float>(i) / kSecond);
                      })},
      {"a breath", sound(3, breath)},
      {"a click",
       sound(3, [](int i, std::mt19937&) { return i >= 16000 && i < 16048 ? 0.8F : 0.0F; })},
  };
}

TEST_F(DecodingTest, SoundsWithoutWordsGiveNoText) {
  for (const Wordless& sound : wordlessSounds()) {
    const Transcript transcript = transcribeOrFail(sound.samples);
    EXPECT_EQ(transcript.text, "") << sound.name;
    EXPECT_TRUE(transcript.tokens.empty()) << sound.name;
    EXPECT_TRUE(transcript.silent) << sound.name;
  }
}

// Steady noise after digital silence (a stream that starts quiet, or
// drops out) is still steady noise: the gate holds and the network never
// runs on it.
TEST_F(DecodingTest, NoiseAfterDigitalSilenceDoesNotOpenTheGate) {
  std::mt19937 rng(29);
  std::vector<float> samples(std::size_t{8000}, 0.0F);  // 0.5 s of zeros
  for (int i = 0; i < 2 * 16000; ++i) {
    samples.push_back(0.05F * white(rng));
  }
  const Transcript transcript = transcribeOrFail(samples);
  EXPECT_TRUE(transcript.silent);
  EXPECT_EQ(transcript.encoderSeconds, 0.0) << "the network ran on noise";
}

// Without the level gate the model alone must still turn the breath down.
TEST_F(DecodingTest, TheNoSpeechGuardTurnsABreathDown) {
  DecodingOptions ungated;
  ungated.minSpeechSeconds = 0.0F;
  const Transcript transcript = transcribeOrFail(wordlessSounds()[3].samples, ungated);
  EXPECT_GT(transcript.noSpeechProbability, ungated.noSpeechThreshold);
  EXPECT_EQ(transcript.text, "");
}

TEST_F(DecodingTest, APhraseRepeatingInALoopIsCut) {
  const std::vector<float> phrase = readClip(kTestData / "goforward.raw");
  std::vector<float> looped;
  while (looped.size() + phrase.size() <= std::size_t{30} * 16000) {
    looped.insert(looped.end(), phrase.begin(), phrase.end());
  }
  const Transcript transcript = transcribeOrFail(looped);
  EXPECT_TRUE(transcript.loopCut);
  EXPECT_EQ(transcript.text, " Go forward 10 meters.");
}

// The earlier text goes before the prompt. When the text then loops, the
// audio is decoded again without it, whatever set the loop off.
TEST_F(DecodingTest, AContextIsKeptUnlessTheTextLoops) {
  const std::vector<float> phrase = readClip(kTestData / "goforward.raw");
  std::vector<float> looped;
  while (looped.size() + phrase.size() <= std::size_t{30} * 16000) {
    looped.insert(looped.end(), phrase.begin(), phrase.end());
  }
  const std::vector<int> context = transcribeOrFail(phrase).tokens;
  ASSERT_FALSE(context.empty());
  struct Case {
    const char* name;
    const std::vector<float>& samples;
    bool dropped;
  };
  for (const Case& each : {Case{"once", phrase, false}, Case{"looped", looped, true}}) {
    auto result = transcribe(*model_, each.samples, "<|en|>", {}, context);
    ASSERT_EQ(errorOf(result), nullptr) << each.name;
    const Transcript& transcript = std::get<Transcript>(result);
    EXPECT_EQ(transcript.contextDropped, each.dropped) << each.name;
    EXPECT_EQ(transcript.text, " Go forward 10 meters.") << each.name;
  }
}

TEST_F(DecodingTest, AWindowStopsAtItsTokenCap) {
  DecodingOptions capped;
  capped.maxTokens = 5;
  const Transcript transcript = transcribeOrFail(
      readClip(kTestData / "librivox/sense_and_sensibility_01_austen_64kb-0870.wav"), capped);
  EXPECT_EQ(transcript.tokens.size(), 5U);
  EXPECT_EQ(transcript.text, " And Mr. John Dash");
}

TEST_F(DecodingTest, MoreThanOneWindowIsRefused) {
  const std::vector<float> tooLong(std::size_t{31} * 16000, 0.0F);
  auto result = transcribe(*model_, tooLong, "<|en|>");
  ASSERT_NE(errorOf(result), nullptr);
  EXPECT_EQ(errorOf(result)->message, "more than 30 s of audio in one window");
}

TEST_F(DecodingTest, ThePromptNamesTheLanguageAndTheTask) {
  struct Case {
    std::optional<std::string_view> language;
    std::vector<int> prompt;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"<|en|>", {50258, 50259, 50359, 50363}},
      {"<|fr|>", {50258, 50265, 50359, 50363}},
      {"<|zh|>", {50258, 50260, 50359, 50363}},
      {"<|xx|>", {}},
      {"fr", {}},
      {std::nullopt, {}},
  };
  for (const Case& c : cases) {
    auto prompt = decodingPrompt(*model_, c.language);
    const std::string name(c.language.value_or("none"));
    if (c.prompt.empty()) {
      EXPECT_NE(errorOf(prompt), nullptr) << name;
    } else {
      ASSERT_EQ(errorOf(prompt), nullptr) << name;
      EXPECT_EQ(std::get<std::vector<int>>(prompt), c.prompt) << name;
    }
  }
}

TEST(LoopFreeLength, KeepsOneCopyOfAPhraseRepeatedFourTimesAtTheEnd) {
  struct Case {
    std::vector<int> tokens;
    std::size_t kept;
  };
  const std::vector<Case> cases = {
      {{}, 0},
      {{1, 2, 3, 4, 5}, 5},
      {{7, 7, 7}, 3},                    // three times is speech ("no, no, no")
      {{7, 7, 7, 7}, 1},                 // a token four times
      {{1, 2, 3, 2, 3, 2, 3, 2, 3}, 3},  // a phrase of two after a lead
      {{9, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}, 4},  // five times
      {{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2}, 11},                // the fourth not yet complete
      {{5, 1, 2, 1, 2, 1, 2, 6}, 8},                          // a repeat in the middle stays
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loopFreeLength(c.tokens, 4), c.kept) << ::testing::PrintToString(c.tokens);
  }
}

TEST(CompressionRatio, RisesWithRepetition) {
  EXPECT_EQ(compressionRatio(""), 0.0F);
  EXPECT_LT(compressionRatio(" And Mr. John Dashwood had then leisure to consider how much"), 1.2F);
  std::string loop;
  for (int i = 0; i < 12; ++i) {
    loop += " Thank you.";
  }
  EXPECT_GT(compressionRatio(loop), 2.4F);
}

}  // namespace
}  // namespace speech::whisper

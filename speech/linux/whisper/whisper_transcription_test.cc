// The live side with whisper-tiny: recordings fed as a recognizer feeds
// them, the utterances and hypotheses it reports.
#include "speech/linux/whisper/whisper_transcription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <random>

#include "speech/linux/whisper/test_model.h"

namespace speech::whisper {
namespace {

std::vector<std::int16_t> pcm(std::span<const float> samples) {
  std::vector<std::int16_t> out;
  for (const float sample : samples) {
    out.push_back(static_cast<std::int16_t>(std::lround(sample * 32767.0F)));
  }
  return out;
}

std::vector<std::int16_t> clip(const std::filesystem::path& file) { return pcm(readClip(file)); }

std::vector<std::int16_t> quiet(float seconds) {
  return std::vector<std::int16_t>(static_cast<std::size_t>(seconds * 16000), 0);
}

std::vector<std::int16_t> joined(std::initializer_list<std::vector<std::int16_t>> parts) {
  std::vector<std::int16_t> out;
  for (const auto& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

const std::filesystem::path kGoforward = kTestData / "goforward.raw";
const std::filesystem::path kLibrivox = kTestData / "librivox";

class WhisperTranscriptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto tiny = tinyModel();
    ASSERT_EQ(errorOf(tiny), nullptr) << errorOf(tiny)->message;
    model_ = std::get<const WhisperModel*>(tiny);
  }

  // Feeds samples in 512-sample reads, as a recognizer reads its socket.
  void run(std::span<const std::int16_t> samples, bool finish, TranscriptionOptions options = {}) {
    options.languageToken = "<|en|>";
    WhisperTranscription transcription(
        *model_, options,
        [this](const std::string& text) {
          hypotheses_.push_back(text);
          hypothesisAt_.push_back(fed_);
        },
        [this](const std::string& text) { utterances_.push_back(text); },
        [](const std::string& error) { ADD_FAILURE() << error; });
    for (std::size_t at = 0; at < samples.size(); at += 512) {
      fed_ = std::min<std::size_t>(at + 512, samples.size());
      transcription.feed(samples.subspan(at, fed_ - at));
    }
    if (finish) {
      const auto start = std::chrono::steady_clock::now();
      transcription.finish();
      finishSeconds_ =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }

  const WhisperModel* model_ = nullptr;
  std::vector<std::string> hypotheses_;
  std::vector<std::size_t> hypothesisAt_;  // samples fed when each came
  std::vector<std::string> utterances_;
  std::size_t fed_ = 0;
  double finishSeconds_ = 0.0;
};

TEST_F(WhisperTranscriptionTest, APauseEndsTheUtterance) {
  run(joined({quiet(0.5F), clip(kGoforward), quiet(1.0F)}), false);
  EXPECT_EQ(utterances_, std::vector<std::string>{"Go forward 10 meters."});
}

// A stream that starts in the middle of a word (the person spoke before
// the microphone was live): the first frames are the loudest, and must not
// be taken for the room's floor.
TEST_F(WhisperTranscriptionTest, WordsFromTheFirstFrameAreHeard) {
  const auto words = clip(kGoforward);
  std::size_t loudest = 0;
  for (std::size_t at = 0; at < words.size(); ++at) {
    if (std::abs(words[at]) > std::abs(words[loudest])) loudest = at;
  }
  // From the loudest 20 ms of the recording on, at the start of a frame.
  const std::size_t start = loudest / 320 * 320;
  run(joined({std::vector<std::int16_t>(words.begin() + static_cast<std::ptrdiff_t>(start),
                                        words.end()),
              quiet(1.0F)}),
      false);
  ASSERT_EQ(utterances_.size(), 1U);
  EXPECT_NE(utterances_[0].find("10 meters"), std::string::npos) << utterances_[0];
}

TEST_F(WhisperTranscriptionTest, TwoUtterancesComeInTheirOrder) {
  run(joined({clip(kGoforward), quiet(1.5F),
              clip(kLibrivox / "sense_and_sensibility_01_austen_64kb-0880.wav"), quiet(1.0F)}),
      false);
  EXPECT_EQ(utterances_, (std::vector<std::string>{"Go forward 10 meters.",
                                                   "He was not an ill-disposed young man."}));
}

TEST_F(WhisperTranscriptionTest, TheHypothesisGrowsWhileTheUtteranceLasts) {
  const auto reading = clip(kLibrivox / "sense_and_sensibility_01_austen_64kb-0870.wav");
  run(joined({reading, quiet(1.0F)}), false);
  ASSERT_GE(hypotheses_.size(), 2U);
  EXPECT_LT(hypotheses_.front().size(), hypotheses_.back().size());
  EXPECT_NE(hypotheses_.front().find("Mr. John"), std::string::npos) << hypotheses_.front();
  ASSERT_EQ(utterances_.size(), 1U);
  EXPECT_EQ(utterances_[0].rfind("And Mr. John Dashwood had then leisure", 0), 0U);
}

TEST_F(WhisperTranscriptionTest, FinishReportsTheWordsHeardSoFar) {
  const auto words = clip(kGoforward);
  // Up to "ten", in mid-utterance: no pause has ended it.
  run(std::span(words).first(16000 * 21 / 10), true);
  ASSERT_EQ(utterances_.size(), 1U);
  EXPECT_EQ(utterances_[0].rfind("Go forward", 0), 0U) << utterances_[0];
}

// The quiet after the last word was decoded while it lasted, so a stop soon
// after finds the text ready: finish() decodes nothing.
TEST_F(WhisperTranscriptionTest, AStopSoonAfterTheLastWordFindsItDecoded) {
  const auto words = clip(kGoforward);
  std::vector<float> samples;
  for (const std::int16_t sample : words) samples.push_back(static_cast<float>(sample) / 32768.0F);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(errorOf(transcribe(*model_, samples, "<|en|>")), nullptr);
  const double once =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Short of the 0.8 s pause, which would end the utterance by itself.
  run(joined({words, quiet(0.7F)}), true);
  EXPECT_EQ(utterances_, std::vector<std::string>{"Go forward 10 meters."});
  ASSERT_FALSE(hypotheses_.empty());
  EXPECT_EQ(hypotheses_.back(), "Go forward 10 meters.");
  EXPECT_LT(finishSeconds_, 0.2 * once) << "one transcription: " << once << " s";
}

// Speech again after a quiet shorter than a pause: the text decoded in that
// quiet is not the utterance's, which goes on to hold both.
TEST_F(WhisperTranscriptionTest, SpeechAfterAShortQuietStaysInTheUtterance) {
  run(joined({clip(kGoforward), quiet(0.45F),
              clip(kLibrivox / "sense_and_sensibility_01_austen_64kb-0880.wav"), quiet(1.0F)}),
      false);
  ASSERT_EQ(utterances_.size(), 1U) << utterances_.front();
  EXPECT_EQ(utterances_[0].rfind("Go forward", 0), 0U) << utterances_[0];
  EXPECT_NE(utterances_[0].find("ill-disposed young man"), std::string::npos) << utterances_[0];
}

// A reading with only breaths between its sentences: past 12 s a breath
// ends the utterance, so none runs on towards the window's 30 s, and no
// sentence is lost or split at the breaths.
TEST_F(WhisperTranscriptionTest, ALongReadingEndsAtABreath) {
  const auto sentence = [](const char* name) {
    return clip(kLibrivox / ("sense_and_sensibility_01_austen_64kb-" + std::string(name) + ".wav"));
  };
  run(joined({sentence("0870"), quiet(0.45F), sentence("0880"), quiet(0.45F), sentence("0890"),
              quiet(0.45F), sentence("0920"), quiet(0.45F), sentence("0930"), quiet(1.0F)}),
      false);
  // 16 s to the breath after the third sentence; the last two make 10 s.
  ASSERT_EQ(utterances_.size(), 2U);
  EXPECT_EQ(utterances_[0].rfind("And Mr. John Dashwood", 0), 0U) << utterances_[0];
  EXPECT_NE(utterances_[0].find("young man"), std::string::npos) << utterances_[0];
  EXPECT_NE(utterances_[0].find("rather selfish"), std::string::npos) << utterances_[0];
  EXPECT_EQ(utterances_[1].rfind("Had he married", 0), 0U) << utterances_[1];
  EXPECT_NE(utterances_[1].find("even have been made"), std::string::npos) << utterances_[1];
}

// A finished utterance's decoding is not the hypotheses' to pay for: after
// the first three sentences of a reading end at a breath, the fourth's words
// show as soon as when it is read alone (before, the whole window's cost
// held its hypotheses back until its end).
TEST_F(WhisperTranscriptionTest, HypothesesResumeRightAfterAFinishedUtterance) {
  const auto sentence = [](const char* name) {
    return clip(kLibrivox / ("sense_and_sensibility_01_austen_64kb-" + std::string(name) + ".wav"));
  };
  TranscriptionOptions options;
  options.maxLagSeconds = 1e9F;  // fed faster than real time: the lag is not the subject
  const auto firstAfter = [this](std::size_t start) {
    const auto found = std::find_if(hypothesisAt_.begin(), hypothesisAt_.end(),
                                    [start](std::size_t at) { return at > start; });
    return found == hypothesisAt_.end() ? 1e9 : static_cast<double>(*found - start) / 16000.0;
  };
  // 14 s, the last breath past 12 s: it ends the first utterance.
  const std::vector<std::int16_t> before = joined({sentence("0870"), quiet(0.45F), sentence("0880"),
                                                   quiet(0.45F), sentence("0930"), quiet(0.45F)});
  run(joined({before, sentence("0890"), quiet(1.0F)}), false, options);
  ASSERT_EQ(utterances_.size(), 2U);
  const double afterUtterance = firstAfter(before.size());

  hypotheses_.clear();
  hypothesisAt_.clear();
  run(joined({quiet(1.0F), sentence("0890"), quiet(1.0F)}), false, options);
  const double alone = firstAfter(16000);
  EXPECT_LT(afterUtterance, alone + 1.0) << "read alone: " << alone << " s";
}

// A hypothesis that cost more than the share can save up (here every one
// does) must not be the last: the text keeps growing through the sentence.
TEST_F(WhisperTranscriptionTest, ACostlyHypothesisIsNotTheLast) {
  TranscriptionOptions options;
  options.mostShareSeconds = 0.02F;
  options.maxLagSeconds = 1e9F;  // fed faster than real time: the lag is not the subject
  run(joined({quiet(0.5F), clip(kLibrivox / "sense_and_sensibility_01_austen_64kb-0870.wav"),
              quiet(1.0F)}),
      false, options);
  ASSERT_EQ(utterances_.size(), 1U);
  EXPECT_GE(hypotheses_.size(), 4U) << hypotheses_.back();
}

// The gates that keep noise out must let speech through it: goforward with
// white noise 10 dB under its voiced samples, quiet before and after.
TEST_F(WhisperTranscriptionTest, WordsComeThroughSteadyNoise) {
  const std::vector<float> words = readClip(kGoforward);
  double power = 0.0;
  int voiced = 0;
  for (const float sample : words) {
    if (std::fabs(sample) > 0.01F) {
      power += static_cast<double>(sample) * sample;
      ++voiced;
    }
  }
  const auto noiseRms = static_cast<float>(std::sqrt(power / voiced / 10.0));
  std::mt19937 rng(28);
  std::normal_distribution<float> noise(0.0F, noiseRms);
  std::vector<float> mixed(std::size_t{2} * 16000, 0.0F);
  mixed.insert(mixed.end(), words.begin(), words.end());
  mixed.resize(mixed.size() + std::size_t{2} * 16000, 0.0F);
  for (float& sample : mixed) {
    sample = std::clamp(sample + noise(rng), -1.0F, 1.0F);
  }
  run(pcm(mixed), true);
  EXPECT_EQ(utterances_, std::vector<std::string>{"Go forward 10 meters."});
}

TEST_F(WhisperTranscriptionTest, SilenceAndSteadyNoiseReportNothing) {
  std::vector<std::int16_t> noise(std::size_t{10} * 16000);
  std::uint32_t state = 28;
  for (auto& sample : noise) {
    state = state * 1664525U + 1013904223U;
    sample = static_cast<std::int16_t>(static_cast<int>(state >> 16) % 1600 - 800);
  }
  run(joined({quiet(10.0F), noise}), true);
  EXPECT_TRUE(utterances_.empty()) << utterances_.front();
  EXPECT_TRUE(hypotheses_.empty()) << hypotheses_.front();
}

// Reading without a pause long enough to end it: cut at a quiet moment
// before 30 s, no word lost or split at the cut.
TEST_F(WhisperTranscriptionTest, ALongUtteranceIsCutBetweenWords) {
  std::vector<std::int16_t> reading;
  for (const char* name : {"0870", "0880", "0890", "0920", "0930", "0870"}) {
    const auto part =
        clip(kLibrivox / ("sense_and_sensibility_01_austen_64kb-" + std::string(name) + ".wav"));
    reading.insert(reading.end(), part.begin(), part.end());
  }
  TranscriptionOptions options;
  options.pauseSeconds = 5.0F;
  options.longPauseSeconds = 5.0F;
  options.hypothesisSeconds = 60.0F;  // the finished utterances are the subject
  options.tailSeconds = 60.0F;
  run(reading, true, options);
  ASSERT_EQ(utterances_.size(), 2U);
  EXPECT_EQ(utterances_[0].rfind("And Mr. John Dashwood", 0), 0U) << utterances_[0];
  EXPECT_NE(utterances_[1].find("to do for them."), std::string::npos) << utterances_[1];
}

// finish() on an utterance of 28 s that no pause has ended costs one
// decoding of it (the encoder's window and about a hundred tokens), timed
// beside a plain transcription of the same audio, since a shared machine's
// load moves both: 1.3-1.5 s on two idle cores.
TEST_F(WhisperTranscriptionTest, FinishingAFullWindowCostsOneDecoding) {
  std::vector<std::int16_t> reading;
  for (const char* name : {"0870", "0880", "0890", "0920", "0930", "0870"}) {
    const auto part =
        clip(kLibrivox / ("sense_and_sensibility_01_austen_64kb-" + std::string(name) + ".wav"));
    reading.insert(reading.end(), part.begin(), part.end());
  }
  reading.resize(std::size_t{28} * 16000);
  std::vector<float> samples;
  samples.reserve(reading.size());
  for (const std::int16_t sample : reading) {
    samples.push_back(static_cast<float>(sample) / 32768.0F);
  }
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(errorOf(transcribe(*model_, samples, "<|en|>")), nullptr);
  const double once =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  TranscriptionOptions options;
  options.pauseSeconds = 5.0F;
  options.longPauseSeconds = 5.0F;
  options.hypothesisSeconds = 60.0F;
  options.tailSeconds = 60.0F;
  run(reading, true, options);
  ASSERT_EQ(utterances_.size(), 1U);
  std::cout << "FIGURE finish() of a 28 s utterance, whisper-tiny on " << computeThreads()
            << " threads: " << finishSeconds_ << " s (one transcription: " << once << " s)\n";
  EXPECT_LT(finishSeconds_, 1.5 * once + 0.2);
}

}  // namespace
}  // namespace speech::whisper

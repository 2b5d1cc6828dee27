// The recognizer with Debian's real English model, fed as the tap feeds it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "speech/audio_request.h"
#include "speech/linux/pocketsphinx/pocketsphinx_recognizer.h"
#include "speech/linux/pocketsphinx/sphinx_decoding.h"
#include "speech/linux/pocketsphinx/sphinx_models.h"
#include "speech/linux/recognizer/pumped_queue.h"
#include "speech/linux/recognizer/recognizer_process.h"

namespace speech::linux_backend {
namespace {

using namespace std::chrono_literals;

struct Delivery {
  std::optional<RecognitionResult> result;
  std::optional<PlatformError> error;
  bool onMainThread;
};

std::vector<std::int16_t> readRaw(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// 16 kHz mono brought to the microphone's format by linear interpolation and
// cut into 1024-frame tap buffers.
std::vector<AudioBuffer> tapBuffers(const std::vector<std::int16_t>& pcm, AudioFormat format) {
  std::vector<AudioBuffer> buffers;
  const double step = 16000.0 / format.sampleRate;
  const auto frames = static_cast<size_t>(static_cast<double>(pcm.size()) / step);
  for (size_t frame = 0; frame < frames; ++frame) {
    if (frame % 1024 == 0) buffers.push_back({format, {}});
    double position = static_cast<double>(frame) * step;
    auto index = static_cast<size_t>(position);
    double next = index + 1 < pcm.size() ? pcm[index + 1] : 0;
    double value = pcm[index] + (next - pcm[index]) * (position - static_cast<double>(index));
    for (std::uint32_t c = 0; c < format.channelCount; ++c) {
      buffers.back().samples.push_back(static_cast<float>(value / 32768.0));
    }
  }
  return buffers;
}

class SphinxRecognitionTest : public testing::Test {
 protected:
  void SetUp() override {
    // As tuvane-speech does: the model loads on threads of its own, so the
    // recognizer processes must come from a server forked before them.
    const DecodingEngineRow engines[] = {{sphinxEngineId, loadSphinxDecoding}};
    startRecognizerServer(engines);
    auto model = modelForIdentifier(findSphinxModels({"/usr/share"}), "en-US");
    ASSERT_TRUE(model) << "pocketsphinx-en-us is not installed: run scripts/setup.sh";
    queue_ = std::make_shared<PumpedQueue>();
    recognizer_ = makeSphinxRecognizer({*model}, queue_);
    request_ = std::make_shared<AudioRequest>();
  }

  std::shared_ptr<RecognitionTask> startTask() {
    auto mainThread = std::this_thread::get_id();
    return recognizer_->recognitionTask(
        request_, [this, mainThread](const auto& result, const auto& error) {
          deliveries_.push_back({result, error, std::this_thread::get_id() == mainThread});
        });
  }

  bool pumpUntilFinalOrError() {
    return queue_->pumpUntil(
        [this] {
          return !deliveries_.empty() &&
                 (deliveries_.back().error ||
                  (deliveries_.back().result && deliveries_.back().result->isFinal));
        },
        60s);
  }

  std::shared_ptr<PumpedQueue> queue_;
  std::unique_ptr<Recognizer> recognizer_;
  std::shared_ptr<RecognitionRequest> request_;
  std::vector<Delivery> deliveries_;
};

TEST_F(SphinxRecognitionTest, TranscribesGoForwardInAnyMicrophoneFormat) {
  struct Case {
    AudioFormat format;
    bool punctuate;
    bool partials;
    std::string expected;
  };
  const auto pcm = readRaw("/usr/share/pocketsphinx/test/data/goforward.raw");
  ASSERT_GT(pcm.size(), 40000U) << "pocketsphinx-testdata is not installed";
  for (const Case& c : {Case{{48000, 2}, true, true, "Go forward ten meters."},
                        Case{{44100, 1}, false, false, "go forward ten meters"}}) {
    SCOPED_TRACE(c.format.sampleRate);
    SetUp();
    deliveries_.clear();
    request_->setShouldReportPartialResults(c.partials);
    request_->setAddsPunctuation(c.punctuate);
    auto task = startTask();
    for (AudioBuffer& buffer : tapBuffers(pcm, c.format)) request_->append(std::move(buffer));
    // While the audio goes on, partial results come as the decoder catches up.
    if (c.partials) {
      EXPECT_TRUE(queue_->pumpUntil([this] { return !deliveries_.empty(); }, 60s));
    }
    request_->endAudio();
    ASSERT_TRUE(pumpUntilFinalOrError());
    ASSERT_TRUE(deliveries_.back().result);
    EXPECT_EQ(deliveries_.back().result->formattedString, c.expected);
    if (!c.partials) {
      EXPECT_EQ(deliveries_.size(), 1U);
    }
    std::string previous;
    for (size_t i = 0; i < deliveries_.size(); ++i) {
      const Delivery& d = deliveries_[i];
      EXPECT_TRUE(d.onMainThread);
      EXPECT_FALSE(d.error);
      ASSERT_TRUE(d.result);
      EXPECT_EQ(d.result->isFinal, i + 1 == deliveries_.size());
      if (!d.result->isFinal) {
        EXPECT_NE(d.result->formattedString, previous) << "unchanged partial";
      }
      previous = d.result->formattedString;
    }
  }
}

// A microphone is never digitally silent: its hiss before the first word is
// heard as a short utterance without words. Decoding that must not move the
// decoder's estimate of the speaker's cepstral mean, or the words that follow
// come out wrong ("go forward years").
TEST_F(SphinxRecognitionTest, HissBeforeTheWordsLeavesThemExact) {
  for (const double seconds : {0.5, 3.0}) {
    SCOPED_TRACE(seconds);
    SetUp();
    deliveries_.clear();
    request_->setAddsPunctuation(false);
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(16000 * seconds));
    std::uint32_t state = 1;
    for (std::int16_t& sample : pcm) {
      state = state * 1664525U + 1013904223U;  // a fixed hiss of +-2, the same every run
      sample = static_cast<std::int16_t>(static_cast<int>(state >> 29U) % 5 - 2);
    }
    const auto words = readRaw("/usr/share/pocketsphinx/test/data/goforward.raw");
    pcm.insert(pcm.end(), words.begin(), words.end());
    auto task = startTask();
    for (AudioBuffer& buffer : tapBuffers(pcm, {48000, 2})) request_->append(std::move(buffer));
    request_->endAudio();
    ASSERT_TRUE(pumpUntilFinalOrError());
    ASSERT_TRUE(deliveries_.back().result);
    EXPECT_EQ(deliveries_.back().result->formattedString, "go forward ten meters");
  }
}

TEST_F(SphinxRecognitionTest, EndOfAudioWithoutAnyGivesAnEmptyFinalResult) {
  auto task = startTask();
  request_->endAudio();
  ASSERT_TRUE(pumpUntilFinalOrError());
  ASSERT_EQ(deliveries_.size(), 1U);
  ASSERT_TRUE(deliveries_[0].result);
  EXPECT_EQ(deliveries_[0].result->formattedString, "");
  EXPECT_TRUE(deliveries_[0].result->isFinal);
}

// The error ends the run, so the text heard before it must already be out.
TEST_F(SphinxRecognitionTest, CaptureBreakingOffReportsTheTextSoFarThenAnError) {
  request_->setShouldReportPartialResults(true);
  request_->setAddsPunctuation(true);
  auto task = startTask();
  const auto pcm = readRaw("/usr/share/pocketsphinx/test/data/goforward.raw");
  for (AudioBuffer& buffer : tapBuffers(pcm, {48000, 2})) request_->append(std::move(buffer));
  request_->append(AudioBuffer{{48000, 0}, {}});  // what the engine sends when capture fails
  ASSERT_TRUE(pumpUntilFinalOrError());
  ASSERT_GE(deliveries_.size(), 2U);
  const Delivery& text = deliveries_[deliveries_.size() - 2];
  ASSERT_TRUE(text.result);
  EXPECT_EQ(text.result->formattedString, "Go forward ten meters.");
  EXPECT_FALSE(text.result->isFinal);
  ASSERT_TRUE(deliveries_.back().error);
  EXPECT_FALSE(deliveries_.back().result);
  EXPECT_TRUE(deliveries_.back().onMainThread);
}

TEST_F(SphinxRecognitionTest, AReleasedTaskDeliversNothingMore) {
  auto task = startTask();
  task.reset();
  request_->endAudio();
  EXPECT_FALSE(queue_->pumpUntil([this] { return !deliveries_.empty(); }, 3s));
}

}  // namespace
}  // namespace speech::linux_backend

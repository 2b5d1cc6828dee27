// The listener's side of a dictation with the scripted engine: the text the
// engine wrote reaches the handler joined, on the main queue, and each way a
// dictation fails ends with the error in the engine's words.
#include "speech/linux/recognizer/process_recognizer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "speech/audio_request.h"
#include "speech/linux/recognizer/pumped_queue.h"
#include "speech/linux/recognizer/recognizer_process.h"
#include "speech/linux/recognizer/scripted_decoding.h"

namespace speech::linux_backend {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const DecodingEngineRow engines[] = {{scriptedEngineId, loadScriptedDecoding}};
const EngineErrors errors{{"Scripted: nothing loads"}, {"Scripted: the recognizer stopped"}};

struct Delivery {
  std::optional<RecognitionResult> result;
  std::optional<PlatformError> error;
  bool onMainThread;
};

// Tap buffers of a 48 kHz stereo microphone: `words` bursts of a tenth of a
// second, each followed by as much quiet, then `pause` seconds of quiet.
std::vector<AudioBuffer> spoken(int words, double pause) {
  const AudioFormat format{48000, 2};
  constexpr std::size_t tenth = std::size_t{2} * 4800;  // a tenth of a second, two channels
  std::vector<float> samples;
  for (int word = 0; word < words; ++word) {
    samples.insert(samples.end(), tenth, 0.5F);
    samples.insert(samples.end(), tenth, 0.0F);
  }
  samples.insert(samples.end(), static_cast<std::size_t>(2 * 48000 * pause), 0.0F);
  std::vector<AudioBuffer> buffers;
  for (std::size_t start = 0; start < samples.size(); start += 2048) {
    const std::size_t end = std::min(start + 2048, samples.size());
    buffers.push_back({format,
                       {samples.begin() + static_cast<std::ptrdiff_t>(start),
                        samples.begin() + static_cast<std::ptrdiff_t>(end)}});
  }
  return buffers;
}

class ProcessRecognizerTest : public testing::Test {
 protected:
  void SetUp() override {
    startRecognizerServer(engines);
    std::string pattern = (fs::temp_directory_path() / "process-recognizer-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  ModelReference script(const std::string& lines) {
    const fs::path file = root_ / ("script" + std::to_string(scripts_++));
    std::ofstream(file) << lines;
    return {scriptedEngineId, {file}, "en-US"};
  }

  // Dictates the buffers (then the end of the audio, unless `end` is false)
  // to a recognizer over the candidates, until the final result or an error.
  void dictate(std::vector<ModelReference> candidates, std::vector<AudioBuffer> buffers,
               bool punctuate, bool end = true) {
    auto recognizer = makeProcessRecognizer({"en-US", "en"}, std::move(candidates), errors, queue_);
    ASSERT_TRUE(recognizer);
    EXPECT_EQ(recognizer->locale().identifier, "en-US");
    auto request = std::make_shared<AudioRequest>();
    request->setShouldReportPartialResults(true);
    request->setAddsPunctuation(punctuate);
    const auto mainThread = std::this_thread::get_id();
    auto task = recognizer->recognitionTask(request, [&](const auto& result, const auto& error) {
      deliveries_.push_back({result, error, std::this_thread::get_id() == mainThread});
    });
    for (AudioBuffer& buffer : buffers) request->append(std::move(buffer));
    if (end) request->endAudio();
    ASSERT_TRUE(queue_->pumpUntil(
        [this] {
          return !deliveries_.empty() &&
                 (deliveries_.back().error ||
                  (deliveries_.back().result && deliveries_.back().result->isFinal));
        },
        60s));
  }

  std::shared_ptr<PumpedQueue> queue_ = std::make_shared<PumpedQueue>();
  std::vector<Delivery> deliveries_;
  fs::path root_;
  int scripts_ = 0;
};

// The listener joins the engine's utterances and adds nothing of its own: no
// capitals or full stops when the engine writes none.
TEST_F(ProcessRecognizerTest, TheEnginesUtterancesReachTheHandlerJoined) {
  const struct {
    bool punctuate;
    std::string final;
    std::set<std::string> partials;
  } cases[] = {
      {true,
       "Go forward. Ten meters.",
       {"Go", "Go forward", "Go forward.", "Go forward. Ten", "Go forward. Ten meters",
        "Go forward. Ten meters."}},
      {false,
       "go forward ten meters",
       {"go", "go forward", "go forward ten", "go forward ten meters"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.final);
    deliveries_.clear();
    std::vector<AudioBuffer> buffers = spoken(2, 0.5);
    for (AudioBuffer& buffer : spoken(2, 0)) buffers.push_back(std::move(buffer));
    dictate({script("word go\nword forward\nword ten\nword meters\n")}, std::move(buffers),
            c.punctuate);
    ASSERT_TRUE(deliveries_.back().result);
    EXPECT_EQ(deliveries_.back().result->formattedString, c.final);
    std::string previous;
    for (std::size_t i = 0; i + 1 < deliveries_.size(); ++i) {
      const Delivery& partial = deliveries_[i];
      ASSERT_TRUE(partial.result);
      EXPECT_FALSE(partial.result->isFinal);
      EXPECT_TRUE(c.partials.count(partial.result->formattedString))
          << partial.result->formattedString;
      EXPECT_NE(partial.result->formattedString, previous) << "unchanged partial";
      previous = partial.result->formattedString;
    }
    for (const Delivery& delivery : deliveries_) EXPECT_TRUE(delivery.onMainThread);
  }
}

TEST_F(ProcessRecognizerTest, EachFailureEndsTheDictationInTheEnginesWords) {
  const struct {
    const char* name;
    std::vector<ModelReference> candidates;
    std::string heard;  // the last text before the error
    std::string error;
  } cases[] = {
      {"no candidate loads",
       {script("load crash\n"), script("load fail damaged\n")},
       "",
       "Scripted: nothing loads"},
      {"the recognizer crashes",
       {script("word go\nword on\ncrash at end\n")},
       "Go on",
       "Scripted: the recognizer stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    deliveries_.clear();
    dictate(c.candidates, spoken(2, 0.1), true);
    ASSERT_TRUE(deliveries_.back().error);
    EXPECT_EQ(deliveries_.back().error->localizedDescription, c.error);
    const std::string heard = deliveries_.size() > 1 && deliveries_[deliveries_.size() - 2].result
                                  ? deliveries_[deliveries_.size() - 2].result->formattedString
                                  : "";
    EXPECT_EQ(heard, c.heard);
  }
}

// The error ends the run, so the text heard before it must already be out.
TEST_F(ProcessRecognizerTest, CaptureBreakingOffDeliversTheTextSoFarThenAnError) {
  std::vector<AudioBuffer> buffers = spoken(2, 0.1);
  buffers.push_back(AudioBuffer{{48000, 0}, {}});  // what the engine sends when capture fails
  dictate({script("word go\nword forward\n")}, std::move(buffers), true, false);
  ASSERT_GE(deliveries_.size(), 2U);
  const Delivery& text = deliveries_[deliveries_.size() - 2];
  ASSERT_TRUE(text.result);
  EXPECT_EQ(text.result->formattedString, "Go forward.");
  EXPECT_FALSE(text.result->isFinal);
  ASSERT_TRUE(deliveries_.back().error);
  EXPECT_EQ(deliveries_.back().error->localizedDescription,
            "The microphone stopped delivering audio");
}

}  // namespace
}  // namespace speech::linux_backend

// A dictation through a real recognizer process with whisper-tiny, its
// audio handed over far faster than anyone speaks: a host that was busy,
// or a tap that delivers in bursts, queues seconds of audio at once, and
// every utterance in it must still be heard, in its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "speech/audio_request.h"
#include "speech/linux/recognizer/process_recognizer.h"
#include "speech/linux/recognizer/pumped_queue.h"
#include "speech/linux/recognizer/recognizer_process.h"
#include "speech/linux/whisper/test_model.h"
#include "speech/linux/whisper_engine/whisper_decoding.h"
#include "speech/linux/whisper_engine/whisper_recognizer.h"

namespace speech::linux_backend {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const DecodingEngineRow engines[] = {{whisperEngineId, loadWhisperDecoding}};
const EngineErrors errors{{"Whisper: nothing loads"}, {"Whisper: the recognizer stopped"}};

// The recognizer server is forked before any test runs, as main does it:
// a sanitizer build runs every case in one process, and a server forked
// after another case has decoded in this process inherits OpenMP's team of
// threads as a copy without them, so its recognizers hang in their first
// parallel loop.
class RecognizerServer final : public testing::Environment {
 public:
  void SetUp() override { startRecognizerServer(engines); }
};
[[maybe_unused]] testing::Environment* const recognizerServer =
    testing::AddGlobalTestEnvironment(new RecognizerServer);  // NOLINT: gtest owns it

// A recording of the reading and the words a listener hears in it.
struct Spoken {
  const char* file;
  const char* words;
};

const fs::path kLibrivox = whisper::kTestData / "librivox";

// Every librivox clip and goforward, about 28 s of speech in six
// utterances; "Mr." and "10" are how Whisper writes "mister" and "ten".
const Spoken kReading[] = {
    {"librivox/sense_and_sensibility_01_austen_64kb-0870.wav",
     "and mr john dashwood had then leisure to consider how much there might be prudently in "
     "his power to do for them"},
    {"librivox/sense_and_sensibility_01_austen_64kb-0880.wav",
     "he was not an ill disposed young man"},
    {"goforward.raw", "go forward 10 meters"},
    {"librivox/sense_and_sensibility_01_austen_64kb-0890.wav",
     "unless to be rather cold hearted and rather selfish is to be ill disposed"},
    {"librivox/sense_and_sensibility_01_austen_64kb-0920.wav",
     "had he married a more amiable woman he might have been made still more respectable than "
     "he was"},
    {"librivox/sense_and_sensibility_01_austen_64kb-0930.wav",
     "he might even have been made amiable himself"},
};

// Lower case words, punctuation gone, an apostrophe kept inside a word.
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  auto end = [&] {
    while (!word.empty() && word.back() == '\'') word.pop_back();
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || byte >= 0x80 || (c == '\'' && !word.empty())) {
      word.push_back(static_cast<char>(std::tolower(byte)));
    } else {
      end();
    }
  }
  end();
  return words;
}

// For each clip, the share of its words that the heard text holds in one
// alignment of all the reading: the longest common subsequence, so that a
// clip heard out of its place matches in one place only.
std::vector<double> heardShares(const std::vector<std::string>& heard) {
  std::vector<std::string> reference;
  std::vector<std::size_t> clipOf;
  for (std::size_t clip = 0; clip < std::size(kReading); ++clip) {
    for (std::string& word : wordsOf(kReading[clip].words)) {
      reference.push_back(std::move(word));
      clipOf.push_back(clip);
    }
  }
  // table[i][j]: the longest common subsequence of reference[i..] and heard[j..].
  std::vector<std::vector<int>> table(reference.size() + 1, std::vector<int>(heard.size() + 1, 0));
  for (std::size_t i = reference.size(); i-- > 0;) {
    for (std::size_t j = heard.size(); j-- > 0;) {
      table[i][j] = reference[i] == heard[j] ? table[i + 1][j + 1] + 1
                                             : std::max(table[i + 1][j], table[i][j + 1]);
    }
  }
  std::vector<double> matched(std::size(kReading), 0.0);
  std::vector<double> total(std::size(kReading), 0.0);
  for (std::size_t clip : clipOf) total[clip] += 1.0;
  for (std::size_t i = 0, j = 0; i < reference.size() && j < heard.size();) {
    if (reference[i] == heard[j]) {
      matched[clipOf[i]] += 1.0;
      ++i;
      ++j;
    } else if (table[i + 1][j] >= table[i][j + 1]) {
      ++i;
    } else {
      ++j;
    }
  }
  for (std::size_t clip = 0; clip < matched.size(); ++clip) matched[clip] /= total[clip];
  return matched;
}

// The reading with `pause` seconds of quiet after each clip, as 16 kHz
// mono tap buffers of 1024 frames.
std::vector<AudioBuffer> reading(float pause) {
  std::vector<float> samples;
  for (const Spoken& clip : kReading) {
    const std::vector<float> part = whisper::readClip(whisper::kTestData / clip.file);
    samples.insert(samples.end(), part.begin(), part.end());
    samples.resize(samples.size() + static_cast<std::size_t>(pause * 16000.0F), 0.0F);
  }
  std::vector<AudioBuffer> buffers;
  for (std::size_t start = 0; start < samples.size(); start += 1024) {
    const std::size_t end = std::min(start + 1024, samples.size());
    buffers.push_back({{16000, 1},
                       {samples.begin() + static_cast<std::ptrdiff_t>(start),
                        samples.begin() + static_cast<std::ptrdiff_t>(end)}});
  }
  return buffers;
}

TEST(WhisperProcess, AudioQueuedFasterThanRealTimeIsAllHeardInOrder) {
  auto folder = whisper::testModelFolder("openai/whisper-tiny");
  ASSERT_EQ(whisper::errorOf(folder), nullptr) << whisper::errorOf(folder)->message;
  const ModelReference tiny{whisperEngineId, {std::get<fs::path>(folder)}, "en"};

  auto queue = std::make_shared<PumpedQueue>();
  auto recognizer = makeProcessRecognizer({"en-US", "en"}, {tiny}, errors, queue);
  ASSERT_TRUE(recognizer);
  auto request = std::make_shared<AudioRequest>();
  request->setShouldReportPartialResults(true);
  request->setAddsPunctuation(true);
  std::optional<RecognitionResult> final;
  std::optional<PlatformError> failure;
  auto task = recognizer->recognitionTask(request, [&](const auto& result, const auto& error) {
    if (result && result->isFinal) final = result;
    if (!result && error) failure = error;
  });
  // All of it at once, while the model is still loading: 36 s of audio
  // queued in well under a second.
  for (AudioBuffer& buffer : reading(1.3F)) request->append(std::move(buffer));
  request->endAudio();
  ASSERT_TRUE(queue->pumpUntil([&] { return final || failure; }, 300s));
  ASSERT_FALSE(failure) << failure->localizedDescription;

  const std::vector<double> shares = heardShares(wordsOf(final->formattedString));
  for (std::size_t clip = 0; clip < shares.size(); ++clip) {
    // whisper-tiny misses a word or two of a clip; a lost utterance, or one
    // out of its place, loses all of that clip's.
    EXPECT_GE(shares[clip], 0.75) << kReading[clip].file << " in " << final->formattedString;
  }
}

}  // namespace
}  // namespace speech::linux_backend

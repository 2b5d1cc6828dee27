// The decoding loop with the real English model, in a quiet and a loud room.
#include "speech/linux/pocketsphinx/sphinx_transcription.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include "speech/linux/pocketsphinx/sphinx_models.h"

namespace speech::linux_backend {
namespace {

std::vector<std::int16_t> goForward() {
  std::ifstream file("/usr/share/pocketsphinx/test/data/goforward.raw", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// "go forward ten meters" twice, after a second of a quiet microphone's
// floor and a second apart, with a hiss `snrDb` under the speech (none: as
// recorded).
std::vector<std::int16_t> sayItTwice(std::optional<double> snrDb) {
  std::vector<std::int16_t> once = goForward();
  std::mt19937 random(5);
  std::uniform_int_distribution<int> floor(-2, 2);
  std::vector<std::int16_t> samples(16000);
  for (std::int16_t& sample : samples) sample = static_cast<std::int16_t>(floor(random));
  samples.insert(samples.end(), once.begin(), once.end());
  samples.insert(samples.end(), 16000, 0);
  samples.insert(samples.end(), once.begin(), once.end());
  if (!snrDb) return samples;
  // The speech's power: the 20 ms frames within 40 dB of the loudest.
  std::vector<double> powers;
  for (std::size_t start = 0; start + 320 <= once.size(); start += 320) {
    double sum = 0;
    for (std::size_t i = start; i < start + 320; ++i) sum += static_cast<double>(once[i]) * once[i];
    powers.push_back(sum / 320);
  }
  const double loudest = *std::max_element(powers.begin(), powers.end());
  double speech = 0;
  int frames = 0;
  for (double power : powers) {
    if (power > loudest * 1e-4) {
      speech += power;
      ++frames;
    }
  }
  std::normal_distribution<double> hiss(0, std::sqrt(speech / frames / std::pow(10, *snrDb / 10)));
  for (std::int16_t& sample : samples) {
    sample =
        static_cast<std::int16_t>(std::clamp(std::lround(sample + hiss(random)), -32768L, 32767L));
  }
  return samples;
}

TEST(SphinxTranscriptionTest, CleansTheAudioOfALoudRoomOnlyAndKeepsAQuietRoomsWordsExact) {
  auto model = modelForIdentifier(findSphinxModels({"/usr/share"}), "en-US");
  ASSERT_TRUE(model) << "pocketsphinx-en-us is not installed: run scripts/setup.sh";
  auto loaded = SphinxDecoder::load(*model);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SphinxDecoder>>(loaded));
  SphinxDecoder& decoder = *std::get<std::unique_ptr<SphinxDecoder>>(loaded);

  struct Case {
    const char* room;
    std::optional<double> snrDb;
    bool cleaned;
  };
  // The quiet room first: every case shares the decoder, and with it the
  // cepstral mean that the earlier ones leave.
  for (const Case& c : {Case{"quiet", std::nullopt, false}, Case{"hiss 10 dB under", 10, true}}) {
    SCOPED_TRACE(c.room);
    std::vector<std::string> utterances;
    SphinxTranscription transcription(decoder, {.utterance =
                                                    [&](const std::string& words) {
                                                      if (!words.empty())
                                                        utterances.push_back(words);
                                                    },
                                                .hypothesis = [](const std::string&) {}});
    ASSERT_FALSE(transcription.start());
    const std::vector<std::int16_t> samples = sayItTwice(c.snrDb);
    // In the pieces a 48 kHz microphone's 1024-frame tap buffers come to.
    for (std::size_t start = 0; start < samples.size(); start += 341) {
      const std::size_t count = std::min<std::size_t>(341, samples.size() - start);
      ASSERT_FALSE(transcription.feed({samples.data() + start, count}));
    }
    ASSERT_FALSE(transcription.finish());
    EXPECT_EQ(transcription.cleaning(), c.cleaned);
    if (!c.snrDb) {
      EXPECT_EQ(utterances,
                (std::vector<std::string>{"go forward ten meters", "go forward ten meters"}));
    } else {
      EXPECT_FALSE(utterances.empty());
    }
  }
}

}  // namespace
}  // namespace speech::linux_backend

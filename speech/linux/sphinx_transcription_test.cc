// The decoding loop with Debian's real English model, in this process.
#include "speech/linux/sphinx_transcription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace speech::linux_backend {
namespace {

std::vector<std::int16_t> readRaw(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Adds a seeded hiss of up to ±1000: in noise the decoder's words depend on
// where an utterance is cut, which is what the test below needs to see.
void addHiss(std::vector<std::int16_t>& samples) {
  std::uint32_t state = 1;
  for (std::int16_t& sample : samples) {
    state = state * 1664525U + 1013904223U;  // a linear congruential generator
    const int hiss = static_cast<int>((state >> 16U) % 2001U) - 1000;
    sample = static_cast<std::int16_t>(std::clamp(sample + hiss, -32768, 32767));
  }
}

// The utterances reported for the samples fed in batches of `batch`, and
// last the one that finish() closes, from a freshly loaded decoder: a
// decoder carries its estimate of the cepstral mean from one dictation to
// the next.
std::vector<std::string> utterances(const std::vector<std::int16_t>& samples, std::size_t batch) {
  auto model = modelForIdentifier(findSphinxModels({"/usr/share"}), "en-US");
  if (!model) {
    ADD_FAILURE() << "pocketsphinx-en-us is not installed: run scripts/setup.sh";
    return {};
  }
  auto loaded = SphinxDecoder::load(*model);
  if (!std::holds_alternative<std::unique_ptr<SphinxDecoder>>(loaded)) {
    ADD_FAILURE() << std::get<PlatformError>(loaded).localizedDescription;
    return {};
  }
  SphinxDecoder& decoder = *std::get<std::unique_ptr<SphinxDecoder>>(loaded);
  std::vector<std::string> ended;
  SphinxTranscription transcription(decoder,
                                    {[&ended](const std::string& words) { ended.push_back(words); },
                                     [](const std::string& /*words*/) {}});
  EXPECT_FALSE(transcription.start());
  for (std::size_t start = 0; start < samples.size(); start += batch) {
    const std::size_t count = std::min(batch, samples.size() - start);
    EXPECT_FALSE(transcription.feed(std::span(samples).subspan(start, count)));
  }
  EXPECT_FALSE(transcription.finish());
  return ended;
}

// The audio server decides how the audio is batched (a tap buffer, a
// fragment, whatever it had queued), so the words must not depend on it: the
// decoder is asked about voice activity at the same places in the stream
// whatever the batches. Two recordings back to back, in a hiss, make
// several utterances to cut apart.
TEST(SphinxTranscriptionTest, TheWordsDoNotDependOnHowTheAudioIsBatched) {
  const std::string data = "/usr/share/pocketsphinx/test/data/";
  std::vector<std::int16_t> samples;
  for (const char* name : {"goforward.raw", "numbers.raw"}) {
    std::vector<std::int16_t> part = readRaw(data + name);
    ASSERT_FALSE(part.empty()) << data << name << ": pocketsphinx-testdata is not installed";
    samples.insert(samples.end(), part.begin(), part.end());
    samples.insert(samples.end(), 8000, 0);  // half a second of quiet between them
  }
  addHiss(samples);
  const std::vector<std::string> reference = utterances(samples, 2048);
  ASSERT_GE(std::count_if(reference.begin(), reference.end(),
                          [](const std::string& words) { return !words.empty(); }),
            2);
  for (std::size_t batch : {160U, 341U, 1000U}) {
    EXPECT_EQ(utterances(samples, batch), reference) << "batches of " << batch << " samples";
  }
}

}  // namespace
}  // namespace speech::linux_backend

#include "speech/linux/sphinx_transcription.h"

#include <algorithm>
#include <utility>
#include <variant>

namespace speech::linux_backend {
namespace {

// 128 ms at 16 kHz: how often the decoder's voice activity is asked whether
// the utterance goes on, counted over the whole stream. Where an utterance is
// cut changes the words in noise, so the cut must not depend on how the audio
// server happens to batch the audio; and this is the cadence of
// pocketsphinx_continuous (reads of 2048 samples), which the decoder's
// settings were made for. Asked after every tap buffer instead (21 ms), it
// cut utterances sooner and made more errors in loud steady noise.
constexpr std::size_t checkSamples = 2048;

}  // namespace

SphinxTranscription::SphinxTranscription(SphinxDecoder& decoder, Reports reports)
    : decoder_(decoder), reports_(std::move(reports)) {}

std::optional<PlatformError> SphinxTranscription::start() { return decoder_.startUtterance(); }

std::optional<PlatformError> SphinxTranscription::feed(std::span<const std::int16_t> samples) {
  while (!samples.empty()) {
    const std::size_t count = std::min(checkSamples - sinceCheck_, samples.size());
    if (auto error = decoder_.process(samples.first(count))) return error;
    samples = samples.subspan(count);
    sinceCheck_ += count;
    if (sinceCheck_ < checkSamples) break;
    sinceCheck_ = 0;
    const bool inSpeech = decoder_.inSpeech();
    heardSpeech_ = heardSpeech_ || inSpeech;
    if (heardSpeech_ && !inSpeech) {
      if (auto error = closeUtterance()) return error;
      if (auto error = decoder_.startUtterance()) return error;
    }
  }
  // Once per batch of audio: the fast pass's words as they stand.
  std::string words = decoder_.hypothesis();
  if (words != reported_) {
    reported_ = words;
    reports_.hypothesis(words);
  }
  return std::nullopt;
}

std::optional<PlatformError> SphinxTranscription::closeUtterance() {
  auto ended = decoder_.endUtterance();
  if (auto* error = std::get_if<PlatformError>(&ended)) return std::move(*error);
  reports_.utterance(std::get<std::string>(ended));
  heardSpeech_ = false;
  reported_.clear();
  return std::nullopt;
}

std::optional<PlatformError> SphinxTranscription::finish() { return closeUtterance(); }

}  // namespace speech::linux_backend

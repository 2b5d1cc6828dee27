/*
 * Audio runs through the cleaner into cleaned_ and from there to the decoder in short chunks. The
 * fast pass's words go out at most once per batch, and a pause after speech ends the utterance and
 * opens the next. The order is start(), then feed() for the pieces, then finish(): the decoder
 * needs an open utterance before it takes audio, and finish() closes the last one without opening
 * another.
 */
#include "speech/linux/pocketsphinx/sphinx_transcription.h"

#include <algorithm>
#include <utility>
#include <variant>

#include "speech/linux/pocketsphinx/transcript_format.h"

namespace speech::linux_backend {
namespace {

// 32 ms at 16 kHz: the step at which the decoder's voice activity is checked,
// so an utterance ends within one step of the pause the detector hears.
constexpr std::size_t chunkSamples = 512;

}  // namespace

SphinxTranscription::SphinxTranscription(SphinxDecoder& decoder, Reports reports)
    : decoder_(decoder), reports_(std::move(reports)), cleaner_(decoder.sampleRate()) {}

std::optional<PlatformError> SphinxTranscription::start() { return decoder_.startUtterance(); }

std::optional<PlatformError> SphinxTranscription::feed(std::span<const std::int16_t> samples) {
  cleaned_.clear();
  cleaner_.process(samples, cleaned_);
  return decode(cleaned_);
}

std::optional<PlatformError> SphinxTranscription::decode(std::span<const std::int16_t> samples) {
  for (std::size_t start = 0; start < samples.size(); start += chunkSamples) {
    // The last chunk may be short: 1200 samples are decoded as 512, 512 and 176.
    const std::size_t count = std::min(chunkSamples, samples.size() - start);
    if (auto error = decoder_.process(samples.subspan(start, count))) return error;
    const bool inSpeech = decoder_.inSpeech();
    heardSpeech_ = heardSpeech_ || inSpeech;
    // Silence before the first speech closes nothing. The flag outlives the batch, so a pause at
    // the start of one feed() can end speech heard in an earlier one.
    if (heardSpeech_ && !inSpeech) {
      if (auto error = closeUtterance()) return error;
      if (auto error = decoder_.startUtterance()) return error;
    }
  }
  // Once per batch of audio: the fast pass's words as they stand.
  std::string words = decoder_.hypothesis();
  // closeUtterance() empties reported_, so the next utterance reports its first words even when
  // they equal the last ones.
  if (words != reported_) {
    reported_ = words;
    reports_.hypothesis(words);
  }
  return std::nullopt;
}

std::optional<PlatformError> SphinxTranscription::closeUtterance() {
  auto ended = decoder_.endUtterance();
  if (auto* error = std::get_if<PlatformError>(&ended)) return std::move(*error);
  const std::string& words = std::get<std::string>(ended);
  // An utterance of nothing but fillers such as "<sil>" does not settle the cleaner, though it is
  // still reported below.
  if (!hypothesisWords(words).empty()) cleaner_.settle();
  reports_.utterance(words);
  heardSpeech_ = false;
  reported_.clear();
  return std::nullopt;
}

std::optional<PlatformError> SphinxTranscription::finish() {
  // What the cleaner still holds must be decoded before the utterance ends, or its words would be
  // lost. A pause found on the way reopens an utterance, so closeUtterance() still has one to end.
  cleaned_.clear();
  cleaner_.drain(cleaned_);
  if (auto error = decode(cleaned_)) return error;
  return closeUtterance();
}

}  // namespace speech::linux_backend

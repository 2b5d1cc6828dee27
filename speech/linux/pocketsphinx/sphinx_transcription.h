// The decoding loop of one dictation, run in the recognizer process.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "speech/linux/cleaning/audio_cleaner.h"
#include "speech/linux/pocketsphinx/sphinx_decoder.h"
#include "speech/speech_services.h"

namespace speech::linux_backend {

// Feeds audio to the decoder and reports what it hears: the words of the
// utterance in progress whenever they change (from the decoder's fast first
// pass), and each utterance once it ends, with the words of the full passes,
// which replace the fast ones. An utterance ends at each pause the decoder's
// voice activity detection hears, so the full passes of earlier utterances
// run while the person speaks on, and the end of the audio leaves only the
// last one to finish. In a noisy room the decoder hears the audio with the
// noise suppressed (AudioCleaner).
class SphinxTranscription {
 public:
  struct Reports {
    std::function<void(const std::string& words)> utterance;
    std::function<void(const std::string& words)> hypothesis;
  };

  SphinxTranscription(SphinxDecoder& decoder, Reports reports);
  std::optional<PlatformError> start();
  std::optional<PlatformError> feed(std::span<const std::int16_t> samples);
  // Ends the utterance in progress and reports it.
  std::optional<PlatformError> finish();
  // Whether the decoder now hears the audio with the noise suppressed.
  [[nodiscard]] bool cleaning() const { return cleaner_.cleaning(); }

 private:
  std::optional<PlatformError> decode(std::span<const std::int16_t> samples);
  std::optional<PlatformError> closeUtterance();

  SphinxDecoder& decoder_;
  Reports reports_;
  AudioCleaner cleaner_;
  std::vector<std::int16_t> cleaned_;
  bool heardSpeech_ = false;
  std::string reported_;
};

}  // namespace speech::linux_backend

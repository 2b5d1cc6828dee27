// One PocketSphinx decoder, loaded with one installed model.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "speech/linux/pocketsphinx/sphinx_models.h"
#include "speech/speech_services.h"

struct ps_decoder_s;
struct cmd_ln_s;

namespace speech::linux_backend {

// Owns a ps_decoder_t and its configuration. Not thread-safe: one thread
// drives it from load to release.
class SphinxDecoder {
 public:
  // Loads the model (hundreds of milliseconds); its log goes nowhere.
  static std::variant<std::unique_ptr<SphinxDecoder>, PlatformError> load(const SphinxModel& model);
  ~SphinxDecoder();
  SphinxDecoder(const SphinxDecoder&) = delete;
  SphinxDecoder& operator=(const SphinxDecoder&) = delete;

  // False when the dictionary pronounces fewer than half of the language
  // model's words: such a decoder loads, yet recognises next to nothing. A
  // dictionary of garbage is one: the decoder drops its lines one by one, but
  // one in ten 64 KiB of random bytes still holds a line that passes, a
  // "word" of random bytes pronounced "G", say.
  [[nodiscard]] bool pronouncesItsWords() const;
  // The rate, in hertz, of the 16-bit mono samples that process expects.
  [[nodiscard]] double sampleRate() const;
  // Starts an utterance; the decoder's running estimate of the cepstral mean
  // as it stands now is what endUtterance may return to.
  std::optional<PlatformError> startUtterance();
  std::optional<PlatformError> process(std::span<const std::int16_t> samples);
  // True while the decoder's voice activity detector hears speech.
  [[nodiscard]] bool inSpeech() const;
  // The best hypothesis of the current (or just ended) utterance.
  [[nodiscard]] std::string hypothesis() const;
  // Ends the utterance, runs the decoder's final passes over it and returns
  // their words (asking the decoder again would run its best-path search
  // again). An
  // utterance in which the decoder heard no word (the hiss of a microphone
  // just opened, a click, a breath) leaves the running cepstral mean where it
  // found it: that estimate follows every frame the decoder is given, and
  // half a second of near-silence drags it so far from speech that the next
  // words come out wrong ("go forward years" for "go forward ten meters").
  std::variant<std::string, PlatformError> endUtterance();

 private:
  SphinxDecoder(ps_decoder_s* decoder, cmd_ln_s* config);

  ps_decoder_s* decoder_;
  cmd_ln_s* config_;
  std::vector<float> meanAtStart_;
};

}  // namespace speech::linux_backend

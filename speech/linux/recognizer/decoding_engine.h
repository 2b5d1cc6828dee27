// An engine as the recognizer process sees it: load a model, feed it audio,
// finish, and hear the text through a sink. A new engine implements this
// and adds its loader to the engine table; nothing in recognizer/ changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "speech/linux/recognizer/model_reference.h"
#include "speech/speech_services.h"

namespace speech::linux_backend {

// Where an engine reports what it hears, as text ready to show: its own word
// cleanup and punctuation done, so the listener only joins utterances.
class TranscriptSink {
 public:
  virtual ~TranscriptSink() = default;
  // The utterance in progress now reads `text` (empty: no words yet).
  virtual void hypothesis(const std::string& text) = 0;
  // An utterance ended and reads `text`, which replaces its hypotheses
  // (empty: it had no words).
  virtual void utterance(const std::string& text) = 0;
};

// One loaded model decoding one dictation. Driven by one thread.
class DecodingEngine {
 public:
  virtual ~DecodingEngine() = default;
  // The rate, in hertz, of the 16-bit mono samples that feed expects.
  [[nodiscard]] virtual double sampleRate() const = 0;
  // Decodes more audio, reporting to the sink as the text changes.
  virtual std::optional<PlatformError> feed(std::span<const std::int16_t> samples) = 0;
  // The audio has ended: decodes what is left and reports the last utterance.
  virtual std::optional<PlatformError> finish() = 0;
};

// Loads the model and checks that it is fit to decode, in a recognizer
// process already locked out of the network; the error says why not, for a
// person. The sink outlives the engine.
using LoadDecodingEngine = std::variant<std::unique_ptr<DecodingEngine>, PlatformError> (*)(
    const ModelReference& model, TextStyle style, TranscriptSink& sink);

// The recognizer process's row for one engine: the id that model references
// name, and its loader.
struct DecodingEngineRow {
  std::string_view engine;
  LoadDecodingEngine load;
};

}  // namespace speech::linux_backend

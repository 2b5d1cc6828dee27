// The live side of the engine for a recognizer process: audio in, utterances
// cut at pauses, the text of the one in progress and of each finished one
// out. When to decode is decided here; decoding.h only decodes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "speech/linux/whisper/decoding.h"
#include "speech/linux/whisper/whisper_model.h"

namespace speech::whisper {

struct TranscriptionOptions {
  std::optional<std::string> languageToken;  // none for an English-only model
  DecodingOptions decoding;
  // Quiet that ends an utterance.
  float pauseSeconds = 0.8F;
  // Audio kept from before the first loud frame (a soft first consonant).
  float leadSeconds = 0.3F;
  // Past this an utterance is cut at its quietest frame of the last
  // cutSearchSeconds; one window of the model holds 30 s.
  float maxUtteranceSeconds = 29.0F;
  float cutSearchSeconds = 4.0F;
  // A frame is loud this far over the tracked noise floor, and above
  // speechFloorDb in any case (dB of full scale).
  float speechRiseDb = 10.0F;
  float speechFloorDb = -55.0F;
  // The hypothesis is decoded again after this much new audio, or after
  // twice the last decoding's time if that is longer, so that hypotheses
  // never take more than half of the processor's time.
  float hypothesisSeconds = 1.0F;
};

// Not thread-safe: one thread feeds, finishes and receives the callbacks,
// which run inside feed() and finish().
class WhisperTranscription {
 public:
  using TextHandler = std::function<void(const std::string& text)>;

  // onHypothesis gets the text so far of the utterance in progress, when it
  // changes; onUtterance the text of each finished utterance, decoded once
  // over all of it (never empty). Errors of decoding go to onError.
  WhisperTranscription(const WhisperModel& model, TranscriptionOptions options,
                       TextHandler onHypothesis, TextHandler onUtterance, TextHandler onError);

  // 16 kHz mono samples, in any chunk size.
  void feed(std::span<const std::int16_t> samples);
  // Ends the utterance in progress, if any, and reports it.
  void finish();

 private:
  void takeFrame(std::span<const float> frame);
  void keepAsLead(std::span<const float> frame);
  void endUtterance(std::size_t samples);
  void cutLongUtterance();
  void maybeHypothesis();
  std::optional<std::string> decode(std::span<const float> samples);

  const WhisperModel& model_;
  TranscriptionOptions options_;
  TextHandler onHypothesis_;
  TextHandler onUtterance_;
  TextHandler onError_;

  std::vector<float> pending_;      // samples short of a whole frame
  std::vector<float> lead_;         // recent quiet audio before an utterance
  std::vector<float> utterance_;    // the utterance so far, lead included
  std::vector<float> frameLevels_;  // the utterance's frame levels (dB)
  bool inUtterance_ = false;
  int quietFrames_ = 0;
  float noiseFloorDb_ = 0.0F;
  std::size_t decodedAt_ = 0;  // utterance_ size at the last hypothesis
  double lastDecodeSeconds_ = 0.0;
  std::string lastHypothesis_;
};

}  // namespace speech::whisper

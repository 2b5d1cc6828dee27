// The live side of the engine for a recognizer process: audio in, utterances
// cut at pauses, the text of the one in progress and of each finished one
// out. When to decode is decided here; decoding.h only decodes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "speech/linux/whisper/decoding.h"
#include "speech/linux/whisper/whisper_model.h"

namespace speech::whisper {

struct TranscriptionOptions {
  std::optional<std::string> languageToken;  // none for an English-only model
  DecodingOptions decoding;
  // Quiet that ends an utterance, and a shorter one that ends it once it
  // has run past longUtteranceSeconds: a reading with short breaths between
  // its sentences would otherwise run to the window's cut, and each decoding
  // of it grows until the text falls seconds behind the voice.
  float pauseSeconds = 0.8F;
  float longUtteranceSeconds = 12.0F;
  float longPauseSeconds = 0.3F;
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
  // The first hypothesis comes once the utterance has this much audio from
  // its first loud frame on: about a short word.
  float firstHypothesisSeconds = 0.3F;
  // The hypothesis is decoded again after this much new audio at the
  // soonest. Hypotheses spend at most half of the processor's time: each
  // waits until the audio since the last ones has earned twice the time
  // the last hypothesis took, so on a slow machine they come further apart.
  float hypothesisSeconds = 0.5F;
  // The most processor time that hypotheses may save up while none is due.
  float mostShareSeconds = 1.0F;
  // Hypotheses are decoded on a short window (DecodingOptions::
  // shortWindowPadSeconds) of the audio and this much silence: their cost
  // grows with the utterance instead of being a whole window's.
  float hypothesisPadSeconds = 1.0F;
  // Once the speech has been quiet this long, the utterance so far is
  // decoded ahead. If no loud frame follows before finish(), that text is
  // its text: a stop soon after the last word finds it already decoded. It
  // is decoded on the whole window when the last whole-window decoding took
  // no longer than aheadBudgetSeconds, else on a short window as the
  // hypotheses are; an utterance that a pause ends is then decoded again on
  // the whole window, since short windows lose words.
  float tailSeconds = 0.3F;
  float aheadBudgetSeconds = 0.8F;
  // No hypothesis starts once the speech has been quiet this long: the
  // decoding ahead is near, and a hypothesis still in flight at the tail
  // would hold it back past a stop half a second after the last word.
  float settleSeconds = 0.1F;
  // Hypotheses are left out while the audio decoded lags the clock by more
  // than this (the audio waits in the socket): finished utterances then
  // have the processor, and no audio is skipped.
  float maxLagSeconds = 1.0F;
  // The last tokens of the finished utterances that go to the model as the
  // text before the audio: 0 for none, the program's choice. With 128 the
  // bench's tuning half made fewer errors in noise, but whisper-tiny copied
  // the earlier text into the next sentence, and whisper-base left out
  // text it had heard before: a reading of six clips in a loop came out
  // with 195 words, against 356 without them, and ten minutes of it lost
  // 10 of its 131 clips.
  int contextTokens = 0;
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

  // Gets the samples of each finished utterance that is reported, before
  // its text: a bench holds another implementation to the same audio.
  void onUtteranceAudio(std::function<void(std::span<const float> samples)> handler) {
    onUtteranceAudio_ = std::move(handler);
  }

  // 16 kHz mono samples, in any chunk size.
  void feed(std::span<const std::int16_t> samples);
  // Ends the utterance in progress, if any, and reports it.
  void finish();

 private:
  void takeFrame(std::span<const float> frame);
  void keepAsLead(std::span<const float> frame);
  void endUtterance(std::size_t samples, bool stopping = false);
  void cutLongUtterance();
  void maybeHypothesis();
  void decodeAhead();
  [[nodiscard]] std::pair<DecodingOptions, bool> stopOptions() const;
  void publishHypothesis(const std::string& text);
  void remember(std::span<const int> tokens);
  [[nodiscard]] bool lagging() const;
  [[nodiscard]] float quietSeconds() const { return static_cast<float>(quietFrames_) * 0.02F; }
  std::optional<std::string> decode(std::span<const float> samples, const DecodingOptions& options);

  const WhisperModel& model_;
  TranscriptionOptions options_;
  TextHandler onHypothesis_;
  TextHandler onUtterance_;
  TextHandler onError_;
  std::function<void(std::span<const float>)> onUtteranceAudio_;

  std::vector<float> pending_;      // samples short of a whole frame
  std::vector<float> lead_;         // recent quiet audio before an utterance
  std::vector<float> utterance_;    // the utterance so far, lead included
  std::vector<float> frameLevels_;  // the utterance's frame levels (dB)
  bool inUtterance_ = false;
  int quietFrames_ = 0;
  float noiseFloorDb_ = 0.0F;
  std::size_t decodedAt_ = 0;           // utterance_ size at the last hypothesis
  std::size_t loudFrom_ = 0;            // utterance_ size at its first loud frame
  std::size_t loudUntil_ = 0;           // utterance_ size after its last loud frame
  double lastDecodeSeconds_ = 0.0;      // of the last decoding of any kind
  double lastHypothesisSeconds_ = 0.0;  // of the last one on a short window
  // Processor seconds that hypotheses and decoding ahead may spend. Finished
  // utterances are decoded outside it: were they charged, a whole window's
  // cost would hold the next utterance's hypotheses back until its end.
  double share_ = 0.0;
  // The last whole-window decoding's time, or an estimate from a short one
  // until one is measured; 0: neither yet.
  double wholeWindowSeconds_ = 0.0;
  bool measuredWholeWindow_ = false;
  std::string lastHypothesis_;
  std::vector<int> decodedTokens_;  // of the last decoding
  std::vector<int> context_;        // the finished utterances' last tokens
  // The text of utterance_'s first `samples`, decoded as a finished
  // utterance while the speech was quiet.
  struct Ahead {
    std::size_t samples = 0;
    std::string text;
    std::vector<int> tokens;
    bool asFinished = false;  // as endUtterance would decode it
  };
  std::optional<Ahead> ahead_;
  // The clock against the audio heard: the least of (clock - audio time) is
  // where a live stream that keeps up stays.
  std::size_t heard_ = 0;
  std::optional<double> clockLead_;
  double lag_ = 0.0;
};

}  // namespace speech::whisper

#include "speech/linux/whisper/whisper_transcription.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "speech/linux/whisper/log_mel.h"

namespace speech::whisper {

namespace {

constexpr std::size_t kFrame = kSampleRate / 50;  // 20 ms

float levelDb(std::span<const float> frame) {
  double energy = 1e-12;
  for (const float sample : frame) {
    energy += static_cast<double>(sample) * sample;
  }
  return static_cast<float>(10.0 * std::log10(energy / static_cast<double>(frame.size())));
}

std::size_t seconds(float value) { return static_cast<std::size_t>(value * kSampleRate); }

}  // namespace

WhisperTranscription::WhisperTranscription(const WhisperModel& model, TranscriptionOptions options,
                                           TextHandler onHypothesis, TextHandler onUtterance,
                                           TextHandler onError)
    : model_(model),
      options_(std::move(options)),
      onHypothesis_(std::move(onHypothesis)),
      onUtterance_(std::move(onUtterance)),
      onError_(std::move(onError)),
      noiseFloorDb_(options_.speechFloorDb) {}

void WhisperTranscription::feed(std::span<const std::int16_t> samples) {
  heard_ += samples.size();
  const double now =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  const double lead = now - static_cast<double>(heard_) / kSampleRate;
  clockLead_ = std::min(clockLead_.value_or(lead), lead);
  lag_ = lead - *clockLead_;
  for (const std::int16_t sample : samples) {
    pending_.push_back(static_cast<float>(sample) / 32768.0F);
    if (pending_.size() == kFrame) {
      takeFrame(pending_);
      pending_.clear();
    }
  }
}

void WhisperTranscription::finish() {
  if (inUtterance_) {
    utterance_.insert(utterance_.end(), pending_.begin(), pending_.end());
    endUtterance(utterance_.size(), true);
  }
  pending_.clear();
  lead_.clear();
}

// The noise floor starts at the level of silence, so that words from the
// very first frame are heard; it follows a quieter frame at once and a louder
// one slowly (2.5 dB a second): the gaps between words keep it down through
// speech, while a room that grows louder lifts it. Digital silence (a stream
// that has not started, a dropout) is no room's floor and leaves it alone.
void WhisperTranscription::takeFrame(std::span<const float> frame) {
  share_ = std::min(share_ + 0.5 * 0.02, static_cast<double>(options_.mostShareSeconds));
  const float level = levelDb(frame);
  if (level > kDropoutDb) {
    noiseFloorDb_ = level < noiseFloorDb_ ? level : noiseFloorDb_ + 0.05F;
  }
  const bool loud =
      level >= std::max(noiseFloorDb_ + options_.speechRiseDb, options_.speechFloorDb);
  if (!inUtterance_ && !loud) {
    keepAsLead(frame);
    return;
  }
  if (!inUtterance_) {
    inUtterance_ = true;
    utterance_ = std::move(lead_);
    lead_.clear();
    frameLevels_.assign(utterance_.size() / kFrame, options_.speechFloorDb);
    loudFrom_ = utterance_.size();
  }
  utterance_.insert(utterance_.end(), frame.begin(), frame.end());
  frameLevels_.push_back(level);
  quietFrames_ = loud ? 0 : quietFrames_ + 1;
  if (loud) {
    loudUntil_ = utterance_.size();
  }
  const float pause = utterance_.size() > seconds(options_.longUtteranceSeconds)
                          ? options_.longPauseSeconds
                          : options_.pauseSeconds;
  if (quietSeconds() >= pause) {
    endUtterance(utterance_.size());
  } else if (utterance_.size() >= seconds(options_.maxUtteranceSeconds)) {
    cutLongUtterance();
  } else {
    maybeHypothesis();
  }
}

void WhisperTranscription::keepAsLead(std::span<const float> frame) {
  lead_.insert(lead_.end(), frame.begin(), frame.end());
  const std::size_t keep = seconds(options_.leadSeconds) / kFrame * kFrame;
  if (lead_.size() > keep) {
    lead_.erase(lead_.begin(), lead_.end() - static_cast<std::ptrdiff_t>(keep));
  }
}

// Decodes the first `samples` of the utterance as one finished utterance;
// what follows them starts the next one.
// `stopping`: the audio has ended, and the text is awaited.
void WhisperTranscription::endUtterance(std::size_t samples, bool stopping) {
  // What was decoded ahead holds every loud frame of these samples, and
  // only quiet after them: the same text, already paid for, unless a short
  // window gave it and there is time for the whole one.
  std::optional<std::string> text;
  if (ahead_ && ahead_->samples <= samples && loudUntil_ <= ahead_->samples &&
      (ahead_->asFinished || stopping)) {
    text = std::move(ahead_->text);
    decodedTokens_ = std::move(ahead_->tokens);
  } else {
    text = decode(std::span(utterance_).first(samples),
                  stopping ? stopOptions().first : options_.decoding);
  }
  if (text && !text->empty()) {
    remember(decodedTokens_);
    if (onUtteranceAudio_) {
      onUtteranceAudio_(std::span(utterance_).first(samples));
    }
    onUtterance_(*text);
  }
  ahead_.reset();
  utterance_.erase(utterance_.begin(), utterance_.begin() + static_cast<std::ptrdiff_t>(samples));
  frameLevels_.erase(frameLevels_.begin(),
                     frameLevels_.begin() + static_cast<std::ptrdiff_t>(
                                                std::min(samples / kFrame, frameLevels_.size())));
  inUtterance_ = !utterance_.empty();
  quietFrames_ = 0;
  decodedAt_ = 0;
  lastHypothesisSeconds_ = 0.0;  // the next utterance's first one is short
  loudFrom_ = 0;
  loudUntil_ = utterance_.size();
  lastHypothesis_.clear();
}

// Cuts at the quietest frame of the last seconds: most likely a gap
// between words, so no word is split across two windows.
void WhisperTranscription::cutLongUtterance() {
  const std::size_t search =
      std::min(frameLevels_.size(), seconds(options_.cutSearchSeconds) / kFrame);
  const auto quietest = std::min_element(frameLevels_.end() - static_cast<std::ptrdiff_t>(search),
                                         frameLevels_.end());
  const auto frame = static_cast<std::size_t>(quietest - frameLevels_.begin());
  endUtterance((frame + 1) * kFrame);
}

// The utterance in progress is decoded on a short window while it is loud,
// every hypothesisSeconds, and ahead once it has been quiet for
// tailSeconds. Both spend a share of the processor that grows by half the
// audio's time (babble dips into quiet many times an utterance, and a slow
// machine's hypotheses come further apart); the one in the quiet has first
// call on it, since a stop may come next.
void WhisperTranscription::maybeHypothesis() {
  const bool quietTail = quietSeconds() >= options_.tailSeconds;
  if (quietTail && ahead_ && ahead_->samples >= loudUntil_) {
    return;  // decoded already, and nothing loud since
  }
  const std::size_t spoken = utterance_.size() - loudFrom_;
  const bool settling = !quietTail && quietSeconds() >= options_.settleSeconds;
  if (lagging() || settling || (!quietTail && spoken < seconds(options_.firstHypothesisSeconds))) {
    return;
  }
  const bool due = quietTail || decodedAt_ == 0 ||
                   utterance_.size() - decodedAt_ >= seconds(options_.hypothesisSeconds);
  // The share saves up no more than mostShareSeconds: a hypothesis that
  // took longer (a long utterance, a busy machine) must not stop the next.
  const double most = options_.mostShareSeconds;
  const double price = quietTail ? 0.0 : std::min(lastHypothesisSeconds_, most);
  if (!due || share_ < price) {
    return;
  }
  decodedAt_ = utterance_.size();
  if (quietTail) {
    decodeAhead();
    return;
  }
  DecodingOptions shortWindow = options_.decoding;
  shortWindow.shortWindowPadSeconds = options_.hypothesisPadSeconds;
  auto text = decode(utterance_, shortWindow);
  share_ -= lastDecodeSeconds_;
  lastHypothesisSeconds_ = lastDecodeSeconds_;
  if (text) {
    publishHypothesis(*text);
  }
}

// How to decode an utterance whose text is awaited (at a stop, or ahead of
// one): as a finished utterance, or on a short window when the whole one
// would not be ready in time. The flag says which.
std::pair<DecodingOptions, bool> WhisperTranscription::stopOptions() const {
  DecodingOptions options = options_.decoding;
  // Past half a window a short one saves less than half the encoder, and
  // whisper-tiny looped on 28 s of it to the token cap.
  const bool asFinished = options.shortWindowPadSeconds >= 0.0F ||
                          utterance_.size() > static_cast<std::size_t>(kWindowSamples / 2) ||
                          (wholeWindowSeconds_ > 0.0 &&
                           wholeWindowSeconds_ <= static_cast<double>(options_.aheadBudgetSeconds));
  if (!asFinished) {
    options.shortWindowPadSeconds = options_.hypothesisPadSeconds;
  }
  return {options, asFinished};
}

void WhisperTranscription::decodeAhead() {
  const auto [options, asFinished] = stopOptions();
  auto text = decode(utterance_, options);
  share_ -= lastDecodeSeconds_;
  if (text) {
    ahead_ = Ahead{utterance_.size(), *text, decodedTokens_, asFinished};
    publishHypothesis(*text);
  } else {
    ahead_.reset();
  }
}

void WhisperTranscription::publishHypothesis(const std::string& text) {
  if (!text.empty() && text != lastHypothesis_) {
    lastHypothesis_ = text;
    onHypothesis_(text);
  }
}

void WhisperTranscription::remember(std::span<const int> tokens) {
  const auto most = static_cast<std::size_t>(std::max(options_.contextTokens, 0));
  context_.insert(context_.end(), tokens.begin(), tokens.end());
  if (context_.size() > most) {
    context_.erase(context_.begin(), context_.end() - static_cast<std::ptrdiff_t>(most));
  }
}

bool WhisperTranscription::lagging() const {
  return lag_ > static_cast<double>(options_.maxLagSeconds);
}

std::optional<std::string> WhisperTranscription::decode(std::span<const float> samples,
                                                        const DecodingOptions& options) {
  std::optional<std::string_view> language;
  if (options_.languageToken) {
    language = *options_.languageToken;
  }
  lastDecodeSeconds_ = 0.0;
  auto result = transcribe(model_, samples, language, options, context_);
  if (const Error* error = errorOf(result)) {
    onError_(error->message);
    return std::nullopt;
  }
  Transcript& transcript = std::get<Transcript>(result);
  decodedTokens_ = std::move(transcript.tokens);
  if (transcript.contextDropped) {
    context_.clear();  // it set off a loop once; the next utterance goes without it
  }
  lastDecodeSeconds_ = transcript.encoderSeconds + transcript.decoderSeconds;
  if (transcript.encoderFrames == model_.config.maxSourcePositions) {
    wholeWindowSeconds_ = lastDecodeSeconds_;
  } else if (transcript.encoderFrames > 0 && !measuredWholeWindow_) {
    // None measured yet: the encoder's time grows a little faster than its
    // frames (attention is quadratic in them); 1.3 covers whisper-tiny's
    // and -base's.
    wholeWindowSeconds_ = 1.3 * transcript.encoderSeconds * model_.config.maxSourcePositions /
                              transcript.encoderFrames +
                          transcript.decoderSeconds;
  }
  measuredWholeWindow_ =
      measuredWholeWindow_ || transcript.encoderFrames == model_.config.maxSourcePositions;
  // The model starts its text with a space, and may end it with one.
  const std::size_t first = transcript.text.find_first_not_of(' ');
  if (first == std::string::npos) {
    return std::string();
  }
  return transcript.text.substr(first, transcript.text.find_last_not_of(' ') - first + 1);
}

}  // namespace speech::whisper

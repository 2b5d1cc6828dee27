#include "speech/linux/sphinx_transcription.h"

#include <algorithm>
#include <utility>

#include "speech/linux/soxr_resampler.h"
#include "speech/linux/transcript_format.h"

namespace speech::linux_backend {
namespace {

// 128 ms at 16 kHz: the step at which the decoder's voice activity is checked.
constexpr size_t chunkSamples = 2048;
// A decoder that fell behind (while the model loaded, or on a busy machine)
// takes seconds of audio at once; it still reports every half second of
// audio, so the text keeps moving while it catches up.
constexpr size_t chunksPerPartial = 4;

}  // namespace

ResultSink::ResultSink(std::shared_ptr<MainQueue> queue, ResultHandler handler)
    : queue_(std::move(queue)), handler_(std::move(handler)) {}

void ResultSink::deliver(std::optional<RecognitionResult> result,
                         std::optional<PlatformError> error) {
  std::lock_guard lock(mutex_);
  if (released_) return;
  queue_->async([handler = handler_, result = std::move(result), error = std::move(error)] {
    handler(result, error);
  });
}

void ResultSink::release() {
  std::lock_guard lock(mutex_);
  released_ = true;
}

SphinxTranscription::SphinxTranscription(SphinxDecoder& decoder, RecognitionRequest& request,
                                         ResultSink& sink)
    : decoder_(decoder), request_(request), sink_(sink), punctuate_(request.addsPunctuation()) {}

std::optional<PlatformError> SphinxTranscription::run() {
  SoxrResampler resampler(decoder_.sampleRate());
  if (auto error = decoder_.startUtterance()) return error;
  std::vector<std::int16_t> samples;
  for (;;) {
    AudioBatch batch = request_.takeAudio();
    samples.clear();
    bool broken = false;
    for (const AudioBuffer& buffer : batch.buffers) {
      broken = captureBrokeOff(buffer);
      if (broken) break;
      if (auto error = resampler.convert(buffer, samples)) return error;
    }
    if (batch.ended || broken) {
      if (auto error = resampler.drain(samples)) return error;
    }
    if (auto error = feed(samples)) return error;
    if (batch.ended && !broken) return finish();
    reportPartial();
    // What was heard before capture broke off has been reported; the error
    // then ends the recognition with that text.
    if (broken) return PlatformError{"The microphone stopped delivering audio"};
  }
}

std::optional<PlatformError> SphinxTranscription::feed(const std::vector<std::int16_t>& samples) {
  for (size_t start = 0; start < samples.size(); start += chunkSamples) {
    size_t count = std::min(chunkSamples, samples.size() - start);
    if (auto error = decoder_.process({samples.data() + start, count})) return error;
    bool inSpeech = decoder_.inSpeech();
    heardSpeech_ = heardSpeech_ || inSpeech;
    if (heardSpeech_ && !inSpeech) {
      if (auto error = closeUtterance()) return error;
      if (auto error = decoder_.startUtterance()) return error;
    }
    if ((start / chunkSamples + 1) % chunksPerPartial == 0) reportPartial();
  }
  return std::nullopt;
}

std::optional<PlatformError> SphinxTranscription::closeUtterance() {
  if (auto error = decoder_.endUtterance()) return error;
  std::string text = decoder_.hypothesis();
  if (!hypothesisWords(text).empty()) sentences_.push_back(std::move(text));
  heardSpeech_ = false;
  return std::nullopt;
}

std::optional<PlatformError> SphinxTranscription::finish() {
  if (auto error = closeUtterance()) return error;
  sink_.deliver(RecognitionResult{formatTranscript(sentences_, "", punctuate_, true), true},
                std::nullopt);
  return std::nullopt;
}

void SphinxTranscription::reportPartial() {
  if (!request_.reportsPartialResults()) return;
  std::string text = formatTranscript(sentences_, decoder_.hypothesis(), punctuate_, false);
  if (text == reported_) return;
  reported_ = text;
  sink_.deliver(RecognitionResult{std::move(text), false}, std::nullopt);
}

void transcribe(std::variant<std::unique_ptr<SphinxDecoder>, PlatformError> loaded,
                RecognitionRequest& request, ResultSink& sink) {
  if (auto* error = std::get_if<PlatformError>(&loaded)) {
    sink.deliver(std::nullopt, *error);
    return;
  }
  SphinxDecoder& decoder = *std::get<std::unique_ptr<SphinxDecoder>>(loaded);
  SphinxTranscription transcription(decoder, request, sink);
  if (auto error = transcription.run()) sink.deliver(std::nullopt, std::move(error));
}

}  // namespace speech::linux_backend

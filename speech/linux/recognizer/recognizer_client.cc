#include "speech/linux/recognizer/recognizer_client.h"

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "speech/linux/recognizer/recognizer_wire.h"
#include "speech/linux/recognizer/soxr_resampler.h"

namespace speech::linux_backend {
namespace {

// How the audio ended, as the sender saw it.
enum class AudioEnd { notYet, ended, brokeOff };

// The texts joined with spaces, the empty ones left out.
std::string joined(const std::vector<std::string>& texts) {
  std::string text;
  for (const std::string& part : texts) {
    if (part.empty()) continue;
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

// The recognizer's reports, read until it has finished: each finished
// utterance and the one in progress make up the text. The engine wrote each
// utterance's text; this only joins them.
class ResultRelay {
 public:
  ResultRelay(ResultSink& sink, const RecognitionRequest& request,
              const std::atomic<AudioEnd>& audioEnd, const PlatformError& recognizerGone)
      : sink_(sink),
        partials_(request.reportsPartialResults()),
        audioEnd_(audioEnd),
        recognizerGone_(recognizerGone) {}

  void run(int socket) {
    while (auto message = wire::receive(socket)) {
      switch (message->kind) {
        case wire::Kind::hypothesis:
          current_ = std::move(message->payload);
          reportPartial();
          break;
        case wire::Kind::utterance:
          if (!message->payload.empty()) sentences_.push_back(std::move(message->payload));
          current_.clear();
          reportPartial();
          break;
        case wire::Kind::finished:
          finish();
          return;
        case wire::Kind::failed:
          sink_.deliver(std::nullopt, PlatformError{std::move(message->payload)});
          return;
        default:
          break;
      }
    }
    sink_.deliver(std::nullopt, recognizerGone_);
  }

 private:
  void reportPartial() {
    if (!partials_) return;
    std::vector<std::string> texts = sentences_;
    texts.push_back(current_);
    std::string text = joined(texts);
    if (text == reported_) return;
    reported_ = text;
    sink_.deliver(RecognitionResult{std::move(text), false}, std::nullopt);
  }

  void finish() {
    std::string text = joined(sentences_);
    if (audioEnd_ != AudioEnd::brokeOff) {
      sink_.deliver(RecognitionResult{std::move(text), true}, std::nullopt);
      return;
    }
    // What was heard before capture broke off comes first; the error then
    // ends the recognition with that text.
    if (text != reported_) sink_.deliver(RecognitionResult{std::move(text), false}, std::nullopt);
    sink_.deliver(std::nullopt, PlatformError{"The microphone stopped delivering audio"});
  }

  ResultSink& sink_;
  bool partials_;
  const std::atomic<AudioEnd>& audioEnd_;
  const PlatformError& recognizerGone_;
  std::vector<std::string> sentences_;
  std::string current_;
  std::string reported_;
};

// Streams the request's audio, converted to the recognizer's rate, until it
// ends; then asks for the end of the recognition. Stops early once the
// recognizer is gone (the relay reports that).
void streamAudio(RecognitionRequest& request, int socket, double sampleRate,
                 std::atomic<AudioEnd>& audioEnd) {
  SoxrResampler resampler(sampleRate);
  std::vector<std::int16_t> samples;
  for (;;) {
    AudioBatch batch = request.takeAudio();
    samples.clear();
    bool broken = false;
    for (const AudioBuffer& buffer : batch.buffers) {
      broken = captureBrokeOff(buffer);
      if (broken) break;
      if (resampler.convert(buffer, samples)) broken = true;
    }
    if (batch.ended || broken) (void)resampler.drain(samples);
    if (!wire::sendAudio(socket, samples)) return;
    if (batch.ended || broken) {
      audioEnd = broken ? AudioEnd::brokeOff : AudioEnd::ended;
      (void)wire::send(socket, wire::Kind::end);
      return;
    }
  }
}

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

void transcribe(std::variant<LoadedRecognizer, PlatformError> loaded, RecognitionRequest& request,
                ResultSink& sink, const PlatformError& recognizerGone) {
  if (auto* error = std::get_if<PlatformError>(&loaded)) {
    sink.deliver(std::nullopt, *error);
    return;
  }
  LoadedRecognizer& recognizer = std::get<LoadedRecognizer>(loaded);
  const int socket = recognizer.connection->socket();
  std::atomic<AudioEnd> audioEnd = AudioEnd::notYet;
  ResultRelay relay(sink, request, audioEnd, recognizerGone);
  std::thread relaying([&] { relay.run(socket); });
  streamAudio(request, socket, recognizer.sampleRate, audioEnd);
  relaying.join();
}

}  // namespace speech::linux_backend

// The decoding loop of one recognition task, run on the task's own thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "speech/linux/sphinx_decoder.h"
#include "speech/speech_services.h"

namespace speech::linux_backend {

// Where a task's results go: its handler, always through the main queue, and
// nowhere once the task has been released.
class ResultSink {
 public:
  ResultSink(std::shared_ptr<MainQueue> queue, ResultHandler handler);
  // Posts the call of the handler to the main queue, unless released.
  void deliver(std::optional<RecognitionResult> result, std::optional<PlatformError> error);
  // No result is delivered after this returns.
  void release();

 private:
  std::mutex mutex_;
  bool released_ = false;
  std::shared_ptr<MainQueue> queue_;
  ResultHandler handler_;
};

// Feeds the request's audio to the decoder until the audio ends, reporting a
// partial result whenever the text changes and the final result at the end.
// An utterance ends at each pause the decoder detects; its text is kept as a
// sentence, so the work left at the end of the audio stays small.
class SphinxTranscription {
 public:
  SphinxTranscription(SphinxDecoder& decoder, RecognitionRequest& request, ResultSink& sink);
  // Returns once the final result was delivered, or with the failure that
  // ended decoding early (nothing final was delivered then).
  std::optional<PlatformError> run();

 private:
  std::optional<PlatformError> feed(const std::vector<std::int16_t>& samples);
  std::optional<PlatformError> closeUtterance();
  std::optional<PlatformError> finish();
  void reportPartial();

  SphinxDecoder& decoder_;
  RecognitionRequest& request_;
  ResultSink& sink_;
  bool punctuate_;
  bool heardSpeech_ = false;
  std::vector<std::string> sentences_;
  std::string reported_;
};

// The whole of one task's thread: waits for the decoder, then transcribes;
// any failure reaches the sink as an error.
void transcribe(std::variant<std::unique_ptr<SphinxDecoder>, PlatformError> loaded,
                RecognitionRequest& request, ResultSink& sink);

}  // namespace speech::linux_backend

// The listener's side of a recognition: its audio streamed to the recognizer
// process, and that process's reports turned into results.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "speech/linux/recognizer/recognizer_process.h"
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

// The whole of one task, on a thread of its own: waits for the recognizer to
// load, streams the request's audio to it until the audio ends, and delivers
// a partial result whenever the text changes and the final result at the end.
// Any failure reaches the sink as an error (`recognizerGone`, in the engine's
// words, when the recognizer process ends without a word); capture breaking
// off delivers the text heard before it, then the error.
void transcribe(std::variant<LoadedRecognizer, PlatformError> loaded, RecognitionRequest& request,
                ResultSink& sink, const PlatformError& recognizerGone);

}  // namespace speech::linux_backend

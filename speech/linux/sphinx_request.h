// The recognition request: a queue between the audio tap and the decoder.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "speech/speech_services.h"

namespace speech::linux_backend {

// What the decoder thread takes from the request in one go.
struct AudioBatch {
  std::deque<AudioBuffer> buffers;
  bool ended = false;  // endAudio was called and nothing more follows
};

// Buffers are queued as they come and taken whole by the decoder thread, so
// the tap thread never waits for recognition.
class SphinxRequest final : public RecognitionRequest {
 public:
  void setShouldReportPartialResults(bool value) override;
  void setRequiresOnDeviceRecognition(bool value) override;
  void setAddsPunctuation(bool value) override;
  void append(AudioBuffer buffer) override;
  void endAudio() override;

  [[nodiscard]] bool reportsPartialResults() const;
  [[nodiscard]] bool addsPunctuation() const;
  // Blocks until audio is queued, the audio has ended or the wait is
  // abandoned; returns everything queued so far.
  AudioBatch takeAudio();
  // Wakes takeAudio for good: the recognition that reads this was abandoned.
  void abandon();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<AudioBuffer> queued_;
  bool ended_ = false;
  bool abandoned_ = false;
  bool partialResults_ = false;
  bool punctuation_ = false;
};

}  // namespace speech::linux_backend

// The recognition request: a queue between the audio tap and a recognizer.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "speech/speech_services.h"

namespace speech {

// Buffers are queued as they come and taken whole by the recognizer's
// thread, so the tap thread never waits for recognition. It knows nothing of
// any recognizer: every backend's platform makes this one.
class AudioRequest : public RecognitionRequest {
 public:
  void setShouldReportPartialResults(bool value) override;
  void setRequiresOnDeviceRecognition(bool value) override;
  void setAddsPunctuation(bool value) override;
  void append(AudioBuffer buffer) override;
  void endAudio() override;

  [[nodiscard]] bool reportsPartialResults() const override;
  [[nodiscard]] bool requiresOnDeviceRecognition() const override;
  [[nodiscard]] bool addsPunctuation() const override;
  AudioBatch takeAudio() override;
  void abandon() override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<AudioBuffer> queued_;
  bool ended_ = false;
  bool abandoned_ = false;
  bool partialResults_ = false;
  bool onDevice_ = false;
  bool punctuation_ = false;
};

}  // namespace speech

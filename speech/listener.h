// The one listening run: microphone into an on-device recognizer, results
// into text lines, and the end of the process after the final line.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "speech/speech_services.h"

namespace speech {

// Made once at start-up and kept until the process exits: the blocks it hands
// to the platform (result handler, grace timer, final-line block) point back
// at it, so it must outlive the main queue's work. Everything but the tap
// block runs on the main queue, so no field needs a lock.
class Listener {
 public:
  // Makes the engine and the request; opens no hardware and sets nothing.
  explicit Listener(Platform& platform);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Streams the microphone into a recognition task on `recognizer`. Returns
  // the engine's start error, leaving the tap installed and no task; ends the
  // process with "no-mic" when the input has no channel. The recognizer is
  // used only to create the task and need not outlive this call: the task
  // keeps what it needs of it.
  std::optional<PlatformError> start(Recognizer& recognizer);

  // Ends capture and the request's audio; the final line follows with the
  // recognizer's final result or 2.0 seconds later, whichever comes first.
  void stop();

  // Queues the final-line block; only the first such block to run writes.
  void finish();

  // The recognizer's callback, on the main queue.
  void handleResult(const std::optional<RecognitionResult>& result,
                    const std::optional<PlatformError>& error);

 private:
  void writeFinalLine();

  Platform& platform;
  const std::unique_ptr<AudioEngine> engine;
  const std::shared_ptr<RecognitionRequest> request;
  std::shared_ptr<RecognitionTask> task;
  std::string last;
  bool finished = false;
};

}  // namespace speech

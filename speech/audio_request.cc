/*
 * Hands audio buffers from the threads that append them to a consumer blocking in takeAudio. One
 * mutex guards the queue, the options and the two flags that end the wait.
 */
#include "speech/audio_request.h"

#include <utility>

namespace speech {

void AudioRequest::setShouldReportPartialResults(bool value) {
  std::lock_guard lock(mutex_);
  partialResults_ = value;
}

void AudioRequest::setRequiresOnDeviceRecognition(bool value) {
  std::lock_guard lock(mutex_);
  onDevice_ = value;
}

void AudioRequest::setAddsPunctuation(bool value) {
  std::lock_guard lock(mutex_);
  punctuation_ = value;
}

void AudioRequest::append(AudioBuffer buffer) {
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    queued_.push_back(std::move(buffer));
  }
  // Notified after unlocking, so the woken thread need not wait for this one to release the mutex.
  changed_.notify_one();
}

void AudioRequest::endAudio() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_one();
}

bool AudioRequest::reportsPartialResults() const {
  std::lock_guard lock(mutex_);
  return partialResults_;
}

bool AudioRequest::requiresOnDeviceRecognition() const {
  std::lock_guard lock(mutex_);
  return onDevice_;
}

bool AudioRequest::addsPunctuation() const {
  std::lock_guard lock(mutex_);
  return punctuation_;
}

AudioBatch AudioRequest::takeAudio() {
  std::unique_lock lock(mutex_);
  // Once either flag is set this no longer blocks, even with nothing queued.
  changed_.wait(lock, [this] { return !queued_.empty() || ended_ || abandoned_; });
  AudioBatch batch;
  // Takes the whole queue and leaves it empty; the last buffers and the end can share a batch.
  batch.buffers.swap(queued_);
  batch.ended = ended_ || abandoned_;
  return batch;
}

void AudioRequest::abandon() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  changed_.notify_all();
}

}  // namespace speech

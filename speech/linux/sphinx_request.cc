/*
 * Hands audio buffers from the threads that append them to the one that takes them, with one mutex
 * guarding the queue, the flags and the settings. takeAudio sleeps on changed_ until there is
 * audio or the request has ended or been abandoned.
 */
#include "speech/linux/sphinx_request.h"

#include <utility>

namespace speech::linux_backend {

void SphinxRequest::setShouldReportPartialResults(bool value) {
  std::lock_guard lock(mutex_);
  partialResults_ = value;
}

// Every recognizer of this backend works on the device, so there is nothing
// to require.
void SphinxRequest::setRequiresOnDeviceRecognition(bool /*value*/) {}

void SphinxRequest::setAddsPunctuation(bool value) {
  std::lock_guard lock(mutex_);
  punctuation_ = value;
}

void SphinxRequest::append(AudioBuffer buffer) {
  {
    std::lock_guard lock(mutex_);
    // Audio arriving after endAudio is dropped, so nothing follows a batch marked ended by it.
    if (ended_) return;
    queued_.push_back(std::move(buffer));
  }
  changed_.notify_one();
}

void SphinxRequest::endAudio() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_one();
}

bool SphinxRequest::reportsPartialResults() const {
  std::lock_guard lock(mutex_);
  return partialResults_;
}

bool SphinxRequest::addsPunctuation() const {
  std::lock_guard lock(mutex_);
  return punctuation_;
}

AudioBatch SphinxRequest::takeAudio() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !queued_.empty() || ended_ || abandoned_; });
  AudioBatch batch;
  // The swap takes everything queued at once, so the final batch can carry both buffers and the
  // ended mark.
  batch.buffers.swap(queued_);
  batch.ended = ended_ || abandoned_;
  return batch;
}

void SphinxRequest::abandon() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  changed_.notify_all();
}

}  // namespace speech::linux_backend

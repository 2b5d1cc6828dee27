#include "speech/linux/cleaning/audio_cleaner.h"

#include <algorithm>

namespace speech::linux_backend {

// Chosen on the speech bench's tuning half (bench/README.md). The gauge
// reads about 21 dB for speech with pink noise 10 dB under it and 31 dB for
// noise 20 dB under it. Cleaning at 10 dB took a fifth to a quarter of the
// errors away, for synthesized voices and people reading alike; at 20 dB it
// helped the synthesized voices but cost the people reading words, so there
// it stays off. The low level did worse, the high one no better.
const AudioCleaner::Settings AudioCleaner::defaults{
    .level = WebrtcNoiseSuppressor::Level::moderate, .cleanBelowDb = 26, .rawAboveDb = 32};

AudioCleaner::AudioCleaner(double sampleRate, Settings settings)
    : settings_(settings), suppressor_(sampleRate, settings.level) {}

void AudioCleaner::process(std::span<const std::int16_t> in, std::vector<std::int16_t>& out) {
  if (!suppressor_.valid()) {
    out.insert(out.end(), in.begin(), in.end());
    return;
  }
  held_.insert(held_.end(), in.begin(), in.end());
  const std::uint64_t end = heldFrom_ + held_.size();
  const std::size_t length = suppressor_.frameSamples();
  for (; suppressed_ + length <= end; suppressed_ += length) {
    const auto raw = std::span<const std::int16_t>(held_).subspan(suppressed_ - heldFrom_, length);
    gauge_.add(raw);
    frame_.assign(raw.begin(), raw.end());
    suppressor_.process(frame_);
    // After a switch the decoder may have had the start of this frame raw.
    if (cleaning_ && given_ < suppressed_ + length) {
      out.insert(out.end(),
                 frame_.end() - static_cast<std::ptrdiff_t>(suppressed_ + length - given_),
                 frame_.end());
      given_ = suppressed_ + length;
    }
  }
  if (!cleaning_) drain(out);
  const std::uint64_t keepFrom = std::min(given_, suppressed_);
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(keepFrom - heldFrom_));
  heldFrom_ = keepFrom;
}

void AudioCleaner::drain(std::vector<std::int16_t>& out) {
  const std::uint64_t end = heldFrom_ + held_.size();
  if (given_ >= end) return;
  out.insert(out.end(), held_.end() - static_cast<std::ptrdiff_t>(end - given_), held_.end());
  given_ = end;
}

void AudioCleaner::settle() {
  const auto db = gauge_.speechOverNoiseDb();
  if (!db) return;
  if (*db < settings_.cleanBelowDb) cleaning_ = true;
  if (*db > settings_.rawAboveDb) cleaning_ = false;
}

}  // namespace speech::linux_backend

// The decoder's audio: as it came in a quiet room, with the background noise
// suppressed in a noisy one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "speech/linux/cleaning/noise_gauge.h"
#include "speech/linux/cleaning/webrtc_noise_suppressor.h"

namespace speech::linux_backend {

// Noise suppression takes words out of steady noise, but it also bends the
// sound of a clean voice away from what the acoustic model was trained on,
// so it is used only where the gauge finds the background close enough to
// the speech to be worth it. The suppressor runs on every frame either way,
// so that its estimate of the noise is ready the moment it is wanted.
class AudioCleaner {
 public:
  struct Settings {
    WebrtcNoiseSuppressor::Level level;
    double cleanBelowDb;  // start cleaning when the speech is less than this over the noise
    double rawAboveDb;    // and stop once it is more than this
  };
  static const Settings defaults;

  explicit AudioCleaner(double sampleRate, Settings settings = defaults);

  // Appends the audio for the decoder to `out`. Uncleaned, that is all of
  // `in` at once, so that the decoder gets its audio in the same pieces as
  // without a cleaner (where the decoder cuts an utterance depends on them);
  // cleaned, it is whole 10 ms frames, and the rest waits for the next call.
  void process(std::span<const std::int16_t> in, std::vector<std::int16_t>& out);
  // Appends what waits, as it came; call once after the last audio.
  void drain(std::vector<std::int16_t>& out);
  // Starts or stops the cleaning as the gauge now says. Called when an
  // utterance with words has ended: the gauge has then heard the voice at
  // its loudest (read earlier, at the onset of the first word, a clean "go
  // forward" stood 13 dB over its room, against 46 dB once said), and no
  // utterance hears both kinds of audio.
  void settle();
  [[nodiscard]] bool cleaning() const { return cleaning_; }

 private:
  Settings settings_;
  WebrtcNoiseSuppressor suppressor_;
  NoiseGauge gauge_;
  bool cleaning_ = false;
  // The audio from the earlier of `given_` and `suppressed_` on, counted in
  // samples since the start: what has gone to the decoder and what the
  // suppressor has taken.
  std::vector<std::int16_t> held_;
  std::uint64_t heldFrom_ = 0;
  std::uint64_t given_ = 0;
  std::uint64_t suppressed_ = 0;
  std::vector<std::int16_t> frame_;
};

}  // namespace speech::linux_backend

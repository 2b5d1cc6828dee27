// WebRTC's noise suppression, one 10 ms frame at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace webrtc {
class AudioProcessing;
}  // namespace webrtc

namespace speech::linux_backend {

// The high-pass filter and the noise suppression of libwebrtc-audio-processing
// on mono 16-bit audio. valid() is false at a rate the library does not
// process (8, 16, 32 and 48 kHz are the ones it does).
class WebrtcNoiseSuppressor {
 public:
  enum class Level { low, moderate, high, veryHigh };

  WebrtcNoiseSuppressor(double sampleRate, Level level);
  ~WebrtcNoiseSuppressor();
  WebrtcNoiseSuppressor(const WebrtcNoiseSuppressor&) = delete;
  WebrtcNoiseSuppressor& operator=(const WebrtcNoiseSuppressor&) = delete;

  [[nodiscard]] bool valid() const { return processing_ != nullptr; }
  // Samples in one frame: a hundredth of a second.
  [[nodiscard]] std::size_t frameSamples() const { return frameSamples_; }
  // Cleans one frame in place. A frame the library refuses is left as it
  // came: noisy audio is better than lost words.
  void process(std::span<std::int16_t> frame);

 private:
  std::unique_ptr<webrtc::AudioProcessing> processing_;
  int sampleRate_ = 0;
  std::size_t frameSamples_ = 0;
};

}  // namespace speech::linux_backend

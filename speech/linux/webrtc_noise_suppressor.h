// Takes steady background noise (a fan, a room, other voices far off) out of
// the decoder's audio before it hears it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace webrtc {
class AudioProcessing;
}  // namespace webrtc

namespace speech::linux_backend {

// WebRTC's audio processing: its high-pass filter and its noise suppression
// at the low level, on mono 16-bit audio in 10 ms frames. At a rate it does
// not support the audio passes unchanged.
class WebrtcNoiseSuppressor {
 public:
  explicit WebrtcNoiseSuppressor(double sampleRate);
  ~WebrtcNoiseSuppressor();
  WebrtcNoiseSuppressor(const WebrtcNoiseSuppressor&) = delete;
  WebrtcNoiseSuppressor& operator=(const WebrtcNoiseSuppressor&) = delete;

  // Cleans the samples in place. Only whole frames are processed: the end of
  // a batch that does not fill one is held back and comes out at the front
  // of the next batch, so a batch may come out up to a frame shorter.
  void process(std::vector<std::int16_t>& samples);
  // Appends what is held back, as it is; call once after the last batch.
  void drain(std::vector<std::int16_t>& out);

 private:
  std::unique_ptr<webrtc::AudioProcessing> processing_;
  int sampleRate_ = 0;
  std::size_t frameSamples_ = 0;
  std::vector<std::int16_t> held_;
};

}  // namespace speech::linux_backend

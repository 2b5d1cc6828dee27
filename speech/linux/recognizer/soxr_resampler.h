// Brings microphone buffers of any format to the decoder's mono 16-bit rate.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "speech/speech_services.h"

struct soxr;

namespace speech::linux_backend {

// Downmixes interleaved float buffers to mono and resamples them with libsoxr
// (high quality) to 16-bit samples at a fixed output rate.
class SoxrResampler {
 public:
  explicit SoxrResampler(double outputRate);
  ~SoxrResampler();
  SoxrResampler(const SoxrResampler&) = delete;
  SoxrResampler& operator=(const SoxrResampler&) = delete;

  // Appends the converted samples of one buffer to out. A change of input rate
  // drains what the old rate left in the filter first.
  std::optional<PlatformError> convert(const AudioBuffer& buffer, std::vector<std::int16_t>& out);
  // Appends what the filter still holds; call once after the last buffer.
  std::optional<PlatformError> drain(std::vector<std::int16_t>& out);

 private:
  std::optional<PlatformError> reset(double inputRate, std::vector<std::int16_t>& out);
  std::optional<PlatformError> run(const float* input, size_t frames,
                                   std::vector<std::int16_t>& out);

  double outputRate_;
  double inputRate_ = 0;
  soxr* resampler_ = nullptr;
  std::vector<float> mono_;
};

}  // namespace speech::linux_backend

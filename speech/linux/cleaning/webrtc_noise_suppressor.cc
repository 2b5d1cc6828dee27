/*
 * Runs mono 16-bit audio through WebRTC's high-pass filter and noise suppression, one 10 ms frame
 * at a time. The constructor either sets the library up completely or leaves processing_ null, and
 * both valid() and process() go by that pointer.
 */
#include "speech/linux/cleaning/webrtc_noise_suppressor.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <array>

namespace speech::linux_backend {
namespace {

constexpr std::array kSupportedRates{8000, 16000, 32000, 48000};

webrtc::NoiseSuppression::Level libraryLevel(WebrtcNoiseSuppressor::Level level) {
  switch (level) {
    case WebrtcNoiseSuppressor::Level::low:
      return webrtc::NoiseSuppression::kLow;
    case WebrtcNoiseSuppressor::Level::moderate:
      return webrtc::NoiseSuppression::kModerate;
    case WebrtcNoiseSuppressor::Level::high:
      return webrtc::NoiseSuppression::kHigh;
    case WebrtcNoiseSuppressor::Level::veryHigh:
      return webrtc::NoiseSuppression::kVeryHigh;
  }
  // Reached only with a value outside the enum, since each named level returns above.
  return webrtc::NoiseSuppression::kModerate;
}

}  // namespace

WebrtcNoiseSuppressor::WebrtcNoiseSuppressor(double sampleRate, Level level) {
  // The cast drops a fraction, so comparing back turns 16000.5 away instead of running it as
  // 16000.
  const auto rate = static_cast<int>(sampleRate);
  if (static_cast<double>(rate) != sampleRate ||
      std::find(kSupportedRates.begin(), kSupportedRates.end(), rate) == kSupportedRates.end()) {
    return;
  }
  processing_.reset(webrtc::AudioProcessing::Create());
  if (processing_ == nullptr) return;
  // The high-pass filter takes the hum and rumble below the voice away.
  constexpr int ok = webrtc::AudioProcessing::kNoError;
  if (processing_->high_pass_filter()->Enable(true) != ok ||
      processing_->noise_suppression()->set_level(libraryLevel(level)) != ok ||
      processing_->noise_suppression()->Enable(true) != ok) {
    // Dropping a partly configured library keeps valid() true only when both filters are on.
    processing_.reset();
    return;
  }
  sampleRate_ = rate;
  // 16000 Hz gives 160 samples, 48000 Hz gives 480.
  frameSamples_ = static_cast<std::size_t>(rate / 100);
}

WebrtcNoiseSuppressor::~WebrtcNoiseSuppressor() = default;

void WebrtcNoiseSuppressor::process(std::span<std::int16_t> frame) {
  if (processing_ == nullptr || frame.size() != frameSamples_) return;
  webrtc::AudioFrame audio;
  audio.sample_rate_hz_ = sampleRate_;
  audio.num_channels_ = 1;
  audio.samples_per_channel_ = frameSamples_;
  std::copy(frame.begin(), frame.end(), audio.data_);
  // The library works on the copy in audio, so an error leaves the caller's samples untouched.
  if (processing_->ProcessStream(&audio) != webrtc::AudioProcessing::kNoError) return;
  std::copy_n(audio.data_, frameSamples_, frame.begin());
}

}  // namespace speech::linux_backend

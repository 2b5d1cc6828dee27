#include "speech/linux/webrtc_noise_suppressor.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <array>

namespace speech::linux_backend {
namespace {

// The rates the library processes; a model at another rate gets its audio
// as it is.
constexpr std::array kSupportedRates{8000, 16000, 32000, 48000};

}  // namespace

WebrtcNoiseSuppressor::WebrtcNoiseSuppressor(double sampleRate) {
  const auto rate = static_cast<int>(sampleRate);
  if (static_cast<double>(rate) != sampleRate ||
      std::find(kSupportedRates.begin(), kSupportedRates.end(), rate) == kSupportedRates.end()) {
    return;
  }
  processing_.reset(webrtc::AudioProcessing::Create());
  if (processing_ == nullptr) return;
  // The low level was chosen on the speech bench's tuning half
  // (bench/speech/README.md): with it the decoder makes a sixth fewer errors
  // in loud pink noise and a tenth fewer in pocketsphinx's own recordings
  // of people reading; the higher levels do better still on synthesized
  // voices but mangle real ones ("go forward ten years"). The high-pass
  // filter takes away hum and rumble below the voice.
  if (processing_->high_pass_filter()->Enable(true) != webrtc::AudioProcessing::kNoError ||
      processing_->noise_suppression()->set_level(webrtc::NoiseSuppression::kLow) !=
          webrtc::AudioProcessing::kNoError ||
      processing_->noise_suppression()->Enable(true) != webrtc::AudioProcessing::kNoError) {
    processing_.reset();
    return;
  }
  sampleRate_ = rate;
  frameSamples_ = static_cast<std::size_t>(rate / 100);
}

WebrtcNoiseSuppressor::~WebrtcNoiseSuppressor() = default;

void WebrtcNoiseSuppressor::process(std::vector<std::int16_t>& samples) {
  if (processing_ == nullptr) return;
  held_.insert(held_.end(), samples.begin(), samples.end());
  samples.clear();
  const std::size_t whole = held_.size() / frameSamples_ * frameSamples_;
  webrtc::AudioFrame frame;
  frame.sample_rate_hz_ = sampleRate_;
  frame.num_channels_ = 1;
  frame.samples_per_channel_ = frameSamples_;
  for (std::size_t start = 0; start < whole; start += frameSamples_) {
    std::int16_t* const data = held_.data() + start;
    std::copy_n(data, frameSamples_, frame.data_);
    // A frame the library refuses is kept as it came: noisy audio is
    // better than lost words.
    if (processing_->ProcessStream(&frame) == webrtc::AudioProcessing::kNoError) {
      std::copy_n(frame.data_, frameSamples_, data);
    }
  }
  samples.assign(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(whole));
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(whole));
}

void WebrtcNoiseSuppressor::drain(std::vector<std::int16_t>& out) {
  out.insert(out.end(), held_.begin(), held_.end());
  held_.clear();
}

}  // namespace speech::linux_backend

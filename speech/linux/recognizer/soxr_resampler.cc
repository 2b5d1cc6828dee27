/*
 * Turns interleaved float buffers into mono 16-bit samples appended to the caller's vector.
 * convert averages the channels into mono_ and passes them to run, which drives libsoxr; the
 * filter keeps some audio between calls, and drain gets it out. The resampler is made for one
 * input rate, so reset replaces it when the rate changes.
 */
#include "speech/linux/recognizer/soxr_resampler.h"

#include <soxr.h>

#include <cmath>
#include <string>

namespace speech::linux_backend {
namespace {

PlatformError soxrError(const char* what) { return {std::string("libsoxr: ") + what}; }

void downmix(const AudioBuffer& buffer, std::vector<float>& mono) {
  const size_t channels = buffer.format.channelCount;
  // Needs at least one channel, which convert checks first. The division ignores an incomplete
  // last frame.
  const size_t frames = buffer.samples.size() / channels;
  mono.resize(frames);
  const float scale = 1.0F / static_cast<float>(channels);
  for (size_t frame = 0; frame < frames; ++frame) {
    float sum = 0;
    for (size_t channel = 0; channel < channels; ++channel) {
      sum += buffer.samples[frame * channels + channel];
    }
    mono[frame] = sum * scale;
  }
}

}  // namespace

SoxrResampler::SoxrResampler(double outputRate) : outputRate_(outputRate) {}

SoxrResampler::~SoxrResampler() { soxr_delete(resampler_); }

std::optional<PlatformError> SoxrResampler::convert(const AudioBuffer& buffer,
                                                    std::vector<std::int16_t>& out) {
  // Written as a negation so that a NaN rate is refused too.
  if (buffer.format.channelCount == 0 || !(buffer.format.sampleRate > 0)) {
    return PlatformError{"The audio buffer has no channels or no sample rate"};
  }
  // inputRate_ starts at 0 and accepted rates are above 0, so the first buffer creates the
  // resampler here.
  if (buffer.format.sampleRate != inputRate_) {
    if (auto error = reset(buffer.format.sampleRate, out)) return error;
  }
  downmix(buffer, mono_);
  return run(mono_.data(), mono_.size(), out);
}

std::optional<PlatformError> SoxrResampler::drain(std::vector<std::int16_t>& out) {
  if (resampler_ == nullptr) return std::nullopt;
  return run(nullptr, 0, out);
}

std::optional<PlatformError> SoxrResampler::reset(double inputRate,
                                                  std::vector<std::int16_t>& out) {
  // Must come before the delete, which would discard the samples still delayed in the old filter.
  if (auto error = drain(out)) return error;
  soxr_delete(resampler_);
  resampler_ = nullptr;
  soxr_error_t error = nullptr;
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_INT16_I);
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  resampler_ = soxr_create(inputRate, outputRate_, 1, &error, &io, &quality, nullptr);
  if (error != nullptr) return soxrError(error);
  inputRate_ = inputRate;
  return std::nullopt;
}

// With no input this flushes: soxr then returns what its filter delays until
// it has nothing more to give.
std::optional<PlatformError> SoxrResampler::run(const float* input, size_t frames,
                                                std::vector<std::int16_t>& out) {
  // 48000 frames from 48000 Hz to 16000 Hz give room for 16000 + 1024 samples. A flush has no
  // frames, so it gets 1024 per pass and loops.
  const size_t room =
      static_cast<size_t>(std::ceil(static_cast<double>(frames) * outputRate_ / inputRate_)) + 1024;
  size_t consumed = 0;
  for (;;) {
    size_t start = out.size();
    out.resize(start + room);
    size_t taken = 0;
    size_t made = 0;
    const float* from = input == nullptr ? nullptr : input + consumed;
    soxr_error_t error =
        soxr_process(resampler_, from, frames - consumed, &taken, out.data() + start, room, &made);
    // Cuts the vector back to what was really written, on failure too, so no padding zeros reach
    // the caller.
    out.resize(start + made);
    if (error != nullptr) return soxrError(error);
    consumed += taken;
    // Input is finished once all of it is taken, even if the filter still holds some; a flush is
    // finished only when a pass makes nothing.
    bool inputDone = input != nullptr && consumed >= frames;
    if (inputDone || (input == nullptr && made == 0)) return std::nullopt;
  }
}

}  // namespace speech::linux_backend

/*
 * Feeds synthetic tones through the resampler and measures the output by length, pitch and level
 * instead of comparing samples, since the filter's exact values are not fixed here. convert and
 * drain return an error or nothing, so ASSERT_FALSE means success.
 */
#include "speech/linux/recognizer/soxr_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace speech::linux_backend {
namespace {

// One second of a tone, each channel scaled by its gain.
AudioBuffer tone(double rate, double frequency, const std::vector<float>& gains) {
  const auto channels = static_cast<std::uint32_t>(gains.size());
  AudioBuffer buffer{{rate, channels}, {}};
  for (int frame = 0; frame < static_cast<int>(rate); ++frame) {
    auto sample =
        static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * frame / rate));
    for (float gain : gains) buffer.samples.push_back(sample * gain);
  }
  return buffer;
}

// Covers the half-open range from..to, which must not be empty.
double rms(const std::vector<std::int16_t>& samples, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// A sine crosses upward once per cycle, so over one second the count is its frequency in hertz.
int upwardZeroCrossings(const std::vector<std::int16_t>& samples) {
  int count = 0;
  for (size_t i = 1; i < samples.size(); ++i) count += samples[i - 1] < 0 && samples[i] >= 0;
  return count;
}

TEST(SoxrResamplerTest, DownmixesAndResamplesKeepingLengthPitchAndLevel) {
  struct Case {
    double rate;
    std::vector<float> gains;
  };
  // The cases cover a whole-number ratio, a fractional one (44100 to 16000) and equal rates, where
  // only the downmix matters. The tolerance of 16 samples is one millisecond.
  for (const Case& c : {Case{48000, {1, 1}}, Case{44100, {1}}, Case{16000, {1, 1, 1, 1}}}) {
    SoxrResampler resampler(16000);
    std::vector<std::int16_t> out;
    ASSERT_FALSE(resampler.convert(tone(c.rate, 440, c.gains), out));
    ASSERT_FALSE(resampler.drain(out));
    // One second in gives one second out, delay of the filter included.
    EXPECT_NEAR(static_cast<double>(out.size()), 16000, 16) << c.rate;
    EXPECT_NEAR(upwardZeroCrossings(out), 440, 2) << c.rate;
    // A 0.5 full-scale sine has an RMS of 0.5 / sqrt(2) of 32767.
    EXPECT_NEAR(rms(out, 2000, 14000), 0.5 / std::sqrt(2.0) * 32767, 300) << c.rate;
  }
}

TEST(SoxrResamplerTest, AveragesChannelsRatherThanSummingOrPickingOne) {
  SoxrResampler resampler(16000);
  std::vector<std::int16_t> out;
  // Opposite channels cancel when averaged, while picking either one would leave the tone. Summing
  // is told apart by the {1, 1} case above, where it would double the level.
  ASSERT_FALSE(resampler.convert(tone(48000, 440, {1, -1}), out));
  ASSERT_FALSE(resampler.drain(out));
  EXPECT_LT(rms(out, 2000, 14000), 5);
}

TEST(SoxrResamplerTest, ARateChangeKeepsWhatTheOldRateLeftInTheFilter) {
  SoxrResampler resampler(16000);
  std::vector<std::int16_t> out;
  ASSERT_FALSE(resampler.convert(tone(48000, 440, {1}), out));
  ASSERT_FALSE(resampler.convert(tone(44100, 440, {1}), out));
  ASSERT_FALSE(resampler.drain(out));
  // Two one-second tones at different input rates must give two seconds at 16000 Hz; losing the
  // first filter's tail would shorten the output.
  EXPECT_NEAR(static_cast<double>(out.size()), 32000, 32);
}

TEST(SoxrResamplerTest, RefusesABufferWithoutChannels) {
  SoxrResampler resampler(16000);
  std::vector<std::int16_t> out;
  EXPECT_TRUE(resampler.convert(AudioBuffer{{48000, 0}, {}}, out));
}

}  // namespace
}  // namespace speech::linux_backend

#include "speech/linux/webrtc_noise_suppressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace speech::linux_backend {
namespace {

constexpr std::size_t kRate = 16000;

std::vector<std::int16_t> whiteNoise(std::size_t count, double level) {
  std::mt19937 random(7);
  std::normal_distribution<double> normal(0, level);
  std::vector<std::int16_t> samples(count);
  for (auto& sample : samples) sample = static_cast<std::int16_t>(normal(random));
  return samples;
}

// A vowel-like sound: a 150 Hz voice with its first harmonics.
void addVowel(std::vector<std::int16_t>& samples, std::size_t from, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    double value = 0;
    for (int harmonic = 1; harmonic <= 8; ++harmonic) {
      value += 2000.0 / harmonic *
               std::sin(2 * std::numbers::pi * 150 * harmonic * static_cast<double>(i) / kRate);
    }
    samples[from + i] = static_cast<std::int16_t>(samples[from + i] + value);
  }
}

double rms(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// The audio in batches of the given size, as the capture hands it on.
std::vector<std::int16_t> suppressed(const std::vector<std::int16_t>& in, double rate,
                                     std::size_t batch) {
  WebrtcNoiseSuppressor suppressor(rate);
  std::vector<std::int16_t> out;
  for (std::size_t start = 0; start < in.size(); start += batch) {
    std::vector<std::int16_t> samples(
        in.begin() + static_cast<std::ptrdiff_t>(start),
        in.begin() + static_cast<std::ptrdiff_t>(std::min(start + batch, in.size())));
    suppressor.process(samples);
    out.insert(out.end(), samples.begin(), samples.end());
  }
  suppressor.drain(out);
  return out;
}

TEST(WebrtcNoiseSuppressorTest, QuietensSteadyNoiseKeepsTheVoiceAndEverySample) {
  // Three seconds of noise with a vowel in the last one, in batches that
  // fill frames exactly, leave a part over, or never fill one alone.
  std::vector<std::int16_t> in = whiteNoise(3 * kRate, 1000);
  addVowel(in, 2 * kRate + kRate / 4, kRate / 2);
  for (std::size_t batch : {160U, 1U, 159U, 441U, 4000U}) {
    const std::vector<std::int16_t> out = suppressed(in, kRate, batch);
    ASSERT_EQ(out.size(), in.size()) << batch;
    // The second second is noise alone, once the estimate has settled: at
    // least 4 dB quieter (the low level takes off about 6).
    EXPECT_LT(rms(out, kRate, 2 * kRate), rms(in, kRate, 2 * kRate) / 1.6) << batch;
    // The vowel keeps most of its strength.
    const std::size_t vowel = 2 * kRate + kRate / 2;
    EXPECT_GT(rms(out, vowel, vowel + kRate / 8), rms(in, vowel, vowel + kRate / 8) / 2) << batch;
  }
}

TEST(WebrtcNoiseSuppressorTest, AudioAtARateItCannotProcessPassesUnchanged) {
  for (double rate : {22050.0, 44100.0, 16000.5}) {
    const std::vector<std::int16_t> in = whiteNoise(kRate, 1000);
    EXPECT_EQ(suppressed(in, rate, 441), in) << rate;
  }
}

}  // namespace
}  // namespace speech::linux_backend

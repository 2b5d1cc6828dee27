// The front end against the reference feature extractor's log-mel
// (golden/make_log_mel_golden.py) of two clips, and at its edges.
#include "speech/linux/whisper/log_mel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "speech/linux/whisper/test_model.h"

namespace speech::whisper {
namespace {

const std::filesystem::path kGolden = WHISPER_GOLDEN_DIR;
// This applies to finished values, (log10 + 4) / 4, so 1e-4 here allows 4e-4 in log10 power, or
// about 0.1 % in energy.
constexpr float kTolerance = 1e-4F;

// Reads raw floats in the machine's own byte order, with no header. A tail shorter than one float
// ends the loop and is dropped. A file that cannot be opened gives an empty vector, which the
// caller's size check then reports.
std::vector<float> readFloats(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<float> values;
  float value = 0.0F;
  while (in.read(reinterpret_cast<char*>(&value), sizeof value)) {
    values.push_back(value);
  }
  return values;
}

struct Clip {
  const char* name;
  std::filesystem::path file;
};

class LogMelGolden : public ::testing::TestWithParam<Clip> {};

TEST_P(LogMelGolden, MatchesTheReferenceWithin1e4) {
  const Clip& clip = GetParam();
  const nlohmann::json golden =
      nlohmann::json::parse(std::ifstream(kGolden / "log_mel.json"))[clip.name];
  const std::vector<float> samples = readClip(clip.file);
  ASSERT_EQ(samples.size(), golden["samples"].get<std::size_t>());
  const auto frames = golden["frames"].get<std::size_t>();
  const std::vector<float> expected =
      readFloats(kGolden / ("log_mel_" + std::string(clip.name) + ".f32"));
  // The golden rows are only as long as the clip, while the rows of mel are always kMelFrames
  // long, so the two need different strides below: band 2, frame 5 is mel[6005] but expected[2 *
  // frames + 5].
  ASSERT_EQ(expected.size(), 80 * frames);

  const std::vector<float> mel = logMelSpectrogram(samples, 80);
  ASSERT_EQ(mel.size(), 80U * kMelFrames);
  float worst = 0.0F;
  for (std::size_t m = 0; m < 80; ++m) {
    for (std::size_t t = 0; t < frames; ++t) {
      worst = std::max(worst, std::abs(mel[m * kMelFrames + t] - expected[m * frames + t]));
    }
  }
  EXPECT_LE(worst, kTolerance) << "the largest difference from the reference";
  // Past the clip the window holds only zeros: the floor, max - 8.
  const auto padded = golden["padded_value"].get<float>();
  // The sums run over whole rows, speech and padding together, so the tolerance grows with the
  // row: 1e-4 * 3000 = 0.3.
  const auto sums = golden["row_sums"].get<std::vector<double>>();
  for (std::size_t m = 0; m < 80; ++m) {
    for (std::size_t t = frames; t < kMelFrames; ++t) {
      ASSERT_NEAR(mel[m * kMelFrames + t], padded, kTolerance) << "row " << m << " frame " << t;
    }
    double sum = 0.0;
    for (std::size_t t = 0; t < kMelFrames; ++t) {
      sum += mel[m * kMelFrames + t];
    }
    EXPECT_NEAR(sum, sums[m], kTolerance * kMelFrames) << "row " << m;
  }
}

// The clip's name picks its JSON entry and its .f32 file and also becomes the test's suffix, so it
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Clips, LogMelGolden,
                         ::testing::Values(Clip{"goforward", kTestData / "goforward.raw"},
                                           Clip{"french_table", kGolden / "french_table.raw"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogMel, SilenceIsTheFloorEverywhere) {
  // Zero power is floored at 1e-10 before the log: log10 gives -10, and
  // (-10 + 4) / 4 is -1.5, with no NaN or infinity from log10(0).
  for (const std::size_t length : {std::size_t{0}, std::size_t{16000}}) {
    // The exact comparison works because the clamp has no effect here: the loudest value is -10,
    // and 8 below it is -18, under every value.
    const std::vector<float> mel = logMelSpectrogram(std::vector<float>(length, 0.0F), 80);
    ASSERT_EQ(mel.size(), 80U * kMelFrames);
    EXPECT_TRUE(std::all_of(mel.begin(), mel.end(), [](float v) { return v == -1.5F; }))
        << length << " samples";
  }
}

TEST(LogMel, KeepsOnlyTheFirst30Seconds) {
  std::vector<float> samples = readClip(kTestData / "goforward.raw");
  std::vector<float> window(kWindowSamples);
  for (std::size_t i = 0; i < window.size(); ++i) {
    // Repeats the clip until exactly 480000 samples are filled, so that the window holds speech up
    // to its last sample.
    window[i] = samples[i % samples.size()];
  }
  std::vector<float> longer = window;
  longer.insert(longer.end(), samples.begin(), samples.end());
  // Exact equality also covers the reflected padding at the window's end: it must mirror samples
  // inside the 30 s, not those that follow.
  EXPECT_EQ(logMelSpectrogram(longer, 80), logMelSpectrogram(window, 80));
}

TEST(LogMel, ATonePeaksInItsOwnBand) {
  // 440 Hz lies in the linear part of the mel scale: 440 * 3 / 200 = 6.6 of
  // 45.2 mels over 81 steps puts its peak in band 11 of 80.
  std::vector<float> tone(kSampleRate);
  // One second of tone. Frame 50, compared below, is centred on sample 50 * 160 = 8000, so its 400
  // samples lie well inside the tone.
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.5F * static_cast<float>(
                         std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / kSampleRate));
  }
  for (const int bins : {80, 128}) {
    const std::vector<float> mel = logMelSpectrogram(tone, bins);
    ASSERT_EQ(mel.size(), static_cast<std::size_t>(bins) * kMelFrames);
    std::size_t loudest = 0;
    for (std::size_t m = 0; m < static_cast<std::size_t>(bins); ++m) {
      if (mel[m * kMelFrames + 50] > mel[loudest * kMelFrames + 50]) {
        loudest = m;
      }
    }
    const double mels = 440.0 * 3.0 / 200.0;
    const double top = 15.0 + std::log(8.0) * 27.0 / std::log(6.4);
    // Band m peaks at edge m + 1, hence loudest + 1. For 80 bands the tone falls at 6.6 / 45.2 *
    // 81 = 11.8, so edges 11 and 12 pass; for 128 it falls at 18.8, so 18 and 19 do.
    EXPECT_NEAR(static_cast<double>(loudest + 1), mels / top * (bins + 1), 1.0) << bins << " bins";
  }
}

}  // namespace
}  // namespace speech::whisper

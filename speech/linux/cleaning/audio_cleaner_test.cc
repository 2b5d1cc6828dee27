// The gauge of speech over noise, and the cleaning it switches, on made-up
// rooms: a "voice" of tone bursts with pauses, over silence or a hiss.
#include "speech/linux/cleaning/audio_cleaner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "speech/linux/cleaning/noise_gauge.h"

namespace speech::linux_backend {
namespace {

constexpr int kRate = 16000;
constexpr std::size_t kFrame = kRate / 100;

// `seconds` of 0.3 s tone bursts (RMS `voice`) and 0.3 s pauses, over white
// noise of RMS `hiss`, plus the +-2 floor of a real microphone.
std::vector<std::int16_t> room(double seconds, double voice, double hiss, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, hiss);
  std::uniform_int_distribution<int> floor(-2, 2);
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * kRate));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const bool speaking = (i / (kRate * 3 / 10)) % 2 == 1;
    const double tone =
        speaking ? voice * std::numbers::sqrt2 *
                       std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / kRate)
                 : 0;
    samples[i] = static_cast<std::int16_t>(
        std::clamp(std::lround(tone + noise(random) + floor(random)), -32768L, 32767L));
  }
  return samples;
}

std::optional<double> gauged(const std::vector<std::int16_t>& samples) {
  NoiseGauge gauge;
  for (std::size_t start = 0; start + kFrame <= samples.size(); start += kFrame) {
    gauge.add({samples.data() + start, kFrame});
  }
  return gauge.speechOverNoiseDb();
}

TEST(NoiseGaugeTest, ReadsHowFarTheVoiceStandsAboveTheRoom) {
  struct Case {
    const char* room;
    double voice;
    double hiss;
    double atLeastDb;
    double atMostDb;
  };
  // The quietest frame of a hiss lies a little under its mean, and the
  // voice comes on top of the hiss, so the gauge reads a little more.
  for (const Case& c : {Case{"quiet", 3000, 0, 60, 80}, Case{"hiss 20 dB under", 3000, 300, 20, 24},
                        Case{"hiss 15 dB under", 3000, 530, 15, 19}}) {
    SCOPED_TRACE(c.room);
    const auto db = gauged(room(3, c.voice, c.hiss));
    ASSERT_TRUE(db.has_value());
    EXPECT_GE(*db, c.atLeastDb);
    EXPECT_LE(*db, c.atMostDb);
  }
}

TEST(NoiseGaugeTest, SaysNothingUntilAVoiceIsHeardAndForgetsItInALongPause) {
  EXPECT_FALSE(gauged(room(3, 0, 0)).has_value()) << "a quiet microphone on its own";
  EXPECT_FALSE(gauged(room(3, 0, 530)).has_value()) << "a hiss on its own";
  std::vector<std::int16_t> spokeThenSilent = room(2, 3000, 530);
  const std::vector<std::int16_t> hissOnly = room(6, 0, 530, 2);
  EXPECT_TRUE(gauged(spokeThenSilent).has_value());
  spokeThenSilent.insert(spokeThenSilent.end(), hissOnly.begin(), hissOnly.end());
  EXPECT_FALSE(gauged(spokeThenSilent).has_value()) << "6 s after the last word";
}

double rms(std::span<const std::int16_t> samples) {
  double sum = 0;
  for (std::int16_t s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

// Runs the samples through a cleaner in batches of `batch`, settling before
// each batch as the decoding loop does between utterances (when `settle`).
std::vector<std::int16_t> cleaned(AudioCleaner& cleaner, const std::vector<std::int16_t>& samples,
                                  std::size_t batch, bool settle) {
  std::vector<std::int16_t> out;
  for (std::size_t start = 0; start < samples.size(); start += batch) {
    if (settle) cleaner.settle();
    const std::size_t count = std::min(batch, samples.size() - start);
    cleaner.process({samples.data() + start, count}, out);
  }
  cleaner.drain(out);
  return out;
}

TEST(AudioCleanerTest, HandsAQuietRoomsAudioOnAsItCameInTheSamePieces) {
  // Where the decoder cuts an utterance depends on the pieces it is given,
  // so even their sizes must not change.
  const std::vector<std::int16_t> quiet = room(4, 3000, 0);
  for (std::size_t batch : {1UL, 159UL, 160UL, 341UL, 512UL, 16000UL}) {
    SCOPED_TRACE(batch);
    AudioCleaner cleaner(kRate);
    for (std::size_t start = 0; start < quiet.size(); start += batch) {
      cleaner.settle();
      const std::span<const std::int16_t> piece(quiet.data() + start,
                                                std::min(batch, quiet.size() - start));
      std::vector<std::int16_t> out;
      cleaner.process(piece, out);
      ASSERT_TRUE(std::equal(out.begin(), out.end(), piece.begin(), piece.end())) << start;
    }
    EXPECT_FALSE(cleaner.cleaning());
  }
}

TEST(AudioCleanerTest, SuppressesTheHissOfANoisyRoomOnceSettledKeepingEverySample) {
  const std::vector<std::int16_t> noisy = room(6, 3000, 530);
  for (std::size_t batch : {159UL, 341UL, 512UL}) {
    SCOPED_TRACE(batch);
    AudioCleaner cleaner(kRate);
    const std::vector<std::int16_t> out = cleaned(cleaner, noisy, batch, true);
    ASSERT_EQ(out.size(), noisy.size());
    EXPECT_TRUE(cleaner.cleaning());
    // The last pause (5.4 to 5.7 s): the hiss is much lower than it came.
    const std::size_t pause = static_cast<std::size_t>(5.42 * kRate);
    const std::span<const std::int16_t> before(noisy.data() + pause, kRate / 4);
    const std::span<const std::int16_t> after(out.data() + pause, kRate / 4);
    EXPECT_LT(rms(after), rms(before) / 2);
  }
}

TEST(AudioCleanerTest, SwitchesOnlyWhenSettled) {
  const std::vector<std::int16_t> noisy = room(6, 3000, 530);
  AudioCleaner cleaner(kRate);
  EXPECT_EQ(cleaned(cleaner, noisy, 512, false), noisy) << "never settled, so never cleaned";
  cleaner.settle();
  EXPECT_TRUE(cleaner.cleaning());
  // Back in a quiet room, the cleaning stops at the next settling once the
  // noise has left the gauge's memory.
  const std::vector<std::int16_t> quiet = room(6, 3000, 0);
  EXPECT_EQ(cleaned(cleaner, quiet, 512, false).size(), quiet.size()) << "no sample lost";
  cleaner.settle();
  EXPECT_FALSE(cleaner.cleaning());
  EXPECT_EQ(cleaned(cleaner, quiet, 512, false), quiet);
}

TEST(AudioCleanerTest, PassesAudioAtARateTheSuppressorDoesNotTakeUnchanged) {
  const std::vector<std::int16_t> noisy = room(3, 3000, 530);
  AudioCleaner cleaner(11025);
  EXPECT_EQ(cleaned(cleaner, noisy, 512, true), noisy);
}

}  // namespace
}  // namespace speech::linux_backend

#include "speech/linux/cleaning/noise_gauge.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace speech::linux_backend {
namespace {

// With 10 ms frames: the speech's level is a 100 ms average, so that a
// click does not count as speech; the levels are kept in blocks of half a
// second, over the last 5 s. A pause between sentences is longer than a
// tenth of a second, and a person dictating pauses within 5 s.
constexpr std::size_t kSpeechFrames = 10;
constexpr int kBlockFrames = 50;
constexpr std::size_t kBlocks = 10;
// Below this the loudest stretch is just the background's own ups and downs.
constexpr double kHeardDb = 12;

}  // namespace

void NoiseGauge::add(std::span<const std::int16_t> frame) {
  if (frame.empty()) return;
  double sum = 0;
  for (std::int16_t sample : frame) sum += static_cast<double>(sample) * sample;
  // +1: digital silence has a level too, and the logarithm stays finite.
  const double energy = sum / static_cast<double>(frame.size()) + 1;
  recent_.push_back(energy);
  recentSum_ += energy;
  if (recent_.size() > kSpeechFrames) {
    recentSum_ -= recent_.front();
    recent_.pop_front();
  }
  if (framesInBlock_ == 0) {
    current_ = {energy, 0};
  }
  current_.quietest = std::min(current_.quietest, energy);
  if (recent_.size() == kSpeechFrames) {
    current_.loudest = std::max(current_.loudest, recentSum_ / kSpeechFrames);
  }
  if (++framesInBlock_ == kBlockFrames) closeBlock();
}

void NoiseGauge::closeBlock() {
  blocks_.push_back(current_);
  if (blocks_.size() > kBlocks) blocks_.pop_front();
  framesInBlock_ = 0;
}

std::optional<double> NoiseGauge::speechOverNoiseDb() const {
  double quietest = std::numeric_limits<double>::infinity();
  double loudest = 0;
  for (const Block& block : blocks_) {
    quietest = std::min(quietest, block.quietest);
    loudest = std::max(loudest, block.loudest);
  }
  if (framesInBlock_ > 0) {
    quietest = std::min(quietest, current_.quietest);
    loudest = std::max(loudest, current_.loudest);
  }
  if (loudest <= 0 || !std::isfinite(quietest)) return std::nullopt;
  const double db = 10 * std::log10(loudest / quietest);
  if (db < kHeardDb) return std::nullopt;
  return db;
}

}  // namespace speech::linux_backend

// How far the speech stands above the background noise, from the levels of
// short frames of the audio.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>

namespace speech::linux_backend {

// Tracks the quietest stretch of the last few seconds (the background, since
// a person takes breath) and the loudest tenth of a second (the speech).
// Frames must all be the same length, about 10 ms.
class NoiseGauge {
 public:
  void add(std::span<const std::int16_t> frame);
  // The speech's level over the background's, in decibels; none until
  // something louder than the background has been heard in the last few
  // seconds, since a room's noise on its own says nothing of how loud the
  // person speaking will be.
  [[nodiscard]] std::optional<double> speechOverNoiseDb() const;

 private:
  struct Block {
    double quietest;  // the lowest frame energy
    double loudest;   // the highest energy of a tenth of a second
  };

  void closeBlock();

  std::deque<double> recent_;  // the energies of the last tenth of a second
  double recentSum_ = 0;
  Block current_{};
  int framesInBlock_ = 0;
  std::deque<Block> blocks_;
};

}  // namespace speech::linux_backend

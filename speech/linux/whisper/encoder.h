// The audio encoder: log-mel frames of one 30 s window to one state per
// 20 ms frame.
#pragma once

#include <span>
#include <vector>

#include "speech/linux/whisper/whisper_config.h"
#include "speech/linux/whisper/whisper_weights.h"

namespace speech::whisper {

// The encoder's output: frames rows of width floats, row-major.
struct EncoderOutput {
  std::vector<float> states;
  int frames = 0;
  int width = 0;
};

// Encodes mel ([numMelBins][2 * maxSourcePositions], row-major, as
// logMelSpectrogram gives it) to its first `frames` states (all of them when
// frames is 0 or more than the window has). Each kept state's stem sees the
// same mel as in the whole window; only the attention is shorter, so the
// cost falls with the frames kept.
EncoderOutput encode(const WhisperWeights& weights, const WhisperConfig& config,
                     std::span<const float> mel, int frames = 0);

}  // namespace speech::whisper

// Whisper's 16 kHz log-mel front end.
#pragma once

#include <span>
#include <vector>

namespace speech::whisper {

constexpr int kSampleRate = 16000;
constexpr int kWindowSamples = 30 * kSampleRate;  // one 30 s window
constexpr int kMelFrames = 3000;                  // frames of one window

// The log-mel of samples16k (in [-1, 1]) padded or trimmed to one window:
// melBins rows of kMelFrames values, row-major.
std::vector<float> logMelSpectrogram(std::span<const float> samples16k, int melBins);

}  // namespace speech::whisper

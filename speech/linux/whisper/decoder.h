// The text decoder: tokens to logits over the vocabulary, attending to its
// own earlier tokens (through a key/value cache) and to the encoder's states.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "speech/linux/whisper/encoder.h"
#include "speech/linux/whisper/whisper_config.h"
#include "speech/linux/whisper/whisper_weights.h"

namespace speech::whisper {

// What the decoder keeps between calls while it decodes one audio window.
// Copyable: a copy goes on from the same tokens on its own.
struct DecoderState {
  // Keys and values of the encoder states, per layer, [frames][dModel]:
  // computed once per window. A layer holds them in half precision (the
  // Half members) when the decoder's weights are in half precision and they
  // fit, else in float32; the other pair of that layer is empty.
  std::vector<std::vector<float>> crossKeys;
  std::vector<std::vector<float>> crossValues;
  std::vector<std::vector<std::uint16_t>> crossKeysHalf;
  std::vector<std::vector<std::uint16_t>> crossValuesHalf;
  int frames = 0;
  // Keys and values of the tokens so far, per layer, [length][dModel].
  std::vector<std::vector<float>> selfKeys;
  std::vector<std::vector<float>> selfValues;
  int length = 0;
};

// A state for the window the encoder produced, with no token decoded yet.
DecoderState startDecoder(const WhisperWeights& weights, const WhisperConfig& config,
                          const EncoderOutput& audio);

// Runs tokens after the ones the state holds and returns their logits,
// [tokens.size()][vocabSize]. The state then holds them too. The caller
// keeps state.length + tokens.size() within maxTargetPositions.
std::vector<float> decodeTokens(const WhisperWeights& weights, const WhisperConfig& config,
                                std::span<const int> tokens, DecoderState& state);

}  // namespace speech::whisper

// The network's tensors by name, as views into the memory-mapped
// model.safetensors, each checked against the shape config.json implies.
#pragma once

#include <span>
#include <vector>

#include "speech/linux/whisper/error.h"
#include "speech/linux/whisper/safetensors.h"
#include "speech/linux/whisper/tensor_ops.h"
#include "speech/linux/whisper/whisper_config.h"

namespace speech::whisper {

// A 1-D convolution of kernel 3: weight [outputs][inputs][3], bias [outputs].
struct Conv1d {
  std::span<const float> weight;
  std::span<const float> bias;
  int inputs = 0;
  int outputs = 0;
};

// Query, key (without bias), value and output projections of one attention.
struct AttentionWeights {
  Linear query;
  Linear key;
  Linear value;
  Linear out;
};

struct EncoderLayerWeights {
  Norm attentionNorm;
  AttentionWeights attention;
  Norm mlpNorm;
  Linear fc1;
  Linear fc2;
};

struct DecoderLayerWeights {
  Norm selfAttentionNorm;
  AttentionWeights selfAttention;
  Norm crossAttentionNorm;
  AttentionWeights crossAttention;
  Norm mlpNorm;
  Linear fc1;
  Linear fc2;
};

struct WhisperWeights {
  Conv1d conv1;
  Conv1d conv2;
  std::span<const float> encoderPositions;  // [maxSourcePositions][dModel]
  std::vector<EncoderLayerWeights> encoderLayers;
  Norm encoderNorm;
  std::span<const float> tokenEmbedding;    // [vocabSize][dModel], also the output layer
  std::span<const float> decoderPositions;  // [maxTargetPositions][dModel]
  std::vector<DecoderLayerWeights> decoderLayers;
  Norm decoderNorm;
};

// Binds every tensor the configuration implies; a missing tensor, another
// dtype than F32 or another shape is an error naming the tensor. The views
// live as long as the file.
Result<WhisperWeights> bindWeights(const SafetensorsFile& file, const WhisperConfig& config);

}  // namespace speech::whisper

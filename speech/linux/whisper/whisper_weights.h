// The network's tensors by name, as views into the memory-mapped
// model.safetensors, each checked against the shape config.json implies.
#pragma once

#include <cstdint>
#include <memory>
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
  // [vocabSize][dModel]: one row per token, and the output layer (tied
  // weights), as a Linear of dModel inputs and vocabSize outputs, no bias.
  Linear tokenEmbedding;
  std::span<const float> decoderPositions;  // [maxTargetPositions][dModel]
  std::vector<DecoderLayerWeights> decoderLayers;
  Norm decoderNorm;
  // The half-precision copies the Linears' half views point into, if any.
  std::unique_ptr<std::uint16_t[]> halfValues;
};

// Which weights the decoder reads at every token in half precision.
enum class DecoderPrecision {
  kHalf,     // the token embedding and the decoder's linears, where the CPU can
  kFloat32,  // every weight as the file holds it
};

// Binds every tensor the configuration implies; a missing tensor, another
// dtype than F32 or another shape is an error naming the tensor. The views
// live as long as the file.
Result<WhisperWeights> bindWeights(const SafetensorsFile& file, const WhisperConfig& config);

// Gives the weights the decoder reads at every token (the token embedding
// and each decoder layer's linears but the cross-attention's keys and
// values, which run once per window) half-precision copies, and gives their
// float32 pages back to the file, so that the process holds each weight
// once. Does nothing where halfPrecisionSupported() is false; a matrix
// outside half's range stays float32.
void keepDecoderInHalf(WhisperWeights& weights, SafetensorsFile& file);

}  // namespace speech::whisper

#include "speech/linux/whisper/encoder.h"

#include <cstddef>

#include "speech/linux/whisper/tensor_ops.h"

namespace speech::whisper {

namespace {

using Index = std::ptrdiff_t;

// A kernel-3 convolution with padding 1, as one matrix product: each output
// step's inputs (the channels at steps t-1, t, t+1) are gathered into a row
// laid out as the weight is, [channel][tap]. in(channel, step) reads the
// input; the output is [outSteps][outputs].
template <typename Input>
std::vector<float> convolve(const Conv1d& conv, int outSteps, int inSteps, int stride, Input in) {
  const Index rowWidth = static_cast<Index>(conv.inputs) * 3;
  std::vector<float> columns(static_cast<std::size_t>(outSteps * rowWidth), 0.0F);
  for (int t = 0; t < outSteps; ++t) {
    float* row = columns.data() + t * rowWidth;
    for (int tap = 0; tap < 3; ++tap) {
      const int step = t * stride + tap - 1;
      if (step < 0 || step >= inSteps) {
        continue;
      }
      for (int channel = 0; channel < conv.inputs; ++channel) {
        row[static_cast<Index>(channel) * 3 + tap] = in(channel, step);
      }
    }
  }
  std::vector<float> out(static_cast<std::size_t>(outSteps) * conv.outputs);
  linear(columns, outSteps, Linear{conv.weight, conv.bias, conv.inputs * 3, conv.outputs, {}}, out);
  return out;
}

// Pre-norm self-attention and MLP, each added back to x.
void encoderBlock(const EncoderLayerWeights& layer, int frames, int width, int heads,
                  std::vector<float>& x) {
  const std::size_t size = x.size();
  std::vector<float> normed(size);
  std::vector<float> query(size);
  std::vector<float> key(size);
  std::vector<float> value(size);
  std::vector<float> mixed(size);
  std::vector<float> projected(size);

  layerNorm(x, layer.attentionNorm, normed);
  linear(normed, frames, layer.attention.query, query);
  linear(normed, frames, layer.attention.key, key);
  linear(normed, frames, layer.attention.value, value);
  attention(query, frames, key, value, frames, width, heads, false, mixed);
  linear(mixed, frames, layer.attention.out, projected);
  addInPlace(x, projected);

  layerNorm(x, layer.mlpNorm, normed);
  std::vector<float> hidden(static_cast<std::size_t>(frames) * layer.fc1.outputs);
  linear(normed, frames, layer.fc1, hidden);
  gelu(hidden);
  linear(hidden, frames, layer.fc2, projected);
  addInPlace(x, projected);
}

}  // namespace

EncoderOutput encode(const WhisperWeights& weights, const WhisperConfig& config,
                     std::span<const float> mel, int frames) {
  const int melFrames = 2 * config.maxSourcePositions;
  if (frames <= 0 || frames > config.maxSourcePositions) {
    frames = config.maxSourcePositions;
  }
  const int width = config.dModel;

  // The stem: two convolutions with GELU, the second halving the frame rate.
  // The first reads one mel frame past the kept ones, as the whole window's
  // stem does there.
  std::vector<float> stem = convolve(
      weights.conv1, 2 * frames, melFrames, 1,
      [&](int channel, int step) { return mel[static_cast<Index>(channel) * melFrames + step]; });
  gelu(stem);
  std::vector<float> x = convolve(weights.conv2, frames, 2 * frames, 2, [&](int channel, int step) {
    return stem[static_cast<Index>(step) * width + channel];
  });
  gelu(x);

  // Fixed positions, then the transformer blocks and the final norm.
  addInPlace(x, weights.encoderPositions.first(x.size()));
  for (const EncoderLayerWeights& layer : weights.encoderLayers) {
    encoderBlock(layer, frames, width, config.encoderHeads, x);
  }
  layerNorm(x, weights.encoderNorm, x);
  return {std::move(x), frames, width};
}

}  // namespace speech::whisper

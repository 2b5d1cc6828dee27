/*
 * Turns token ids into vocabulary logits, one row per token, on top of a state carried from call
 * to call. startDecoder must run first: it projects the encoder's states into each layer's
 * cross-attention keys and values, which later calls only read. decodeTokens then sends the new
 * tokens through the layers, where attention and the MLP each add their result to the running x.
 * Self-attention appends to the cache in DecoderState, so a later call passes only the tokens that
 * are new.
 */
#include "speech/linux/whisper/decoder.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "speech/linux/whisper/tensor_ops.h"

namespace speech::whisper {

namespace {

using Index = std::ptrdiff_t;

// The result is [rows][layer.outputs]. The cast comes before the product so that it is computed in
// size_t rather than int.
std::vector<float> project(std::span<const float> x, int rows, const Linear& layer) {
  std::vector<float> out(static_cast<std::size_t>(rows) * layer.outputs);
  linear(x, rows, layer, out);
  return out;
}

// Masked self-attention over the cache, which first takes this call's keys
// and values.
void selfAttention(const AttentionWeights& weights, std::span<const float> normed, int rows,
                   int layer, int heads, DecoderState& state, std::vector<float>& x) {
  const int width = weights.query.outputs;
  const std::vector<float> query = project(normed, rows, weights.query);
  const std::vector<float> key = project(normed, rows, weights.key);
  const std::vector<float> value = project(normed, rows, weights.value);
  std::vector<float>& keys = state.selfKeys[layer];
  std::vector<float>& values = state.selfValues[layer];
  // Cuts the cache to the state.length rows that count as decoded before appending, so rows beyond
  // that length cannot shift the new ones out of place.
  keys.resize(static_cast<std::size_t>(state.length) * width);
  values.resize(keys.size());
  keys.insert(keys.end(), key.begin(), key.end());
  values.insert(values.end(), value.begin(), value.end());

  std::vector<float> mixed(query.size());
  // state.length does not yet include this call's rows, though the cache does: with 4 tokens held
  // and 1 new, one query row meets 5 keys, its own among them.
  attention(query, rows, keys, values, state.length + rows, width, heads, true, mixed);
  addInPlace(x, project(mixed, rows, weights.out));
}

void crossAttention(const AttentionWeights& weights, std::span<const float> normed, int rows,
                    int layer, int heads, const DecoderState& state, std::vector<float>& x) {
  const int width = weights.query.outputs;
  const std::vector<float> query = project(normed, rows, weights.query);
  std::vector<float> mixed(query.size());
  // keepCrossKeys fills exactly one pair per layer, so an empty half entry means the float32 pair
  // holds the data.
  if (!state.crossKeysHalf[layer].empty()) {
    halfAttention(query, rows, {state.crossKeysHalf[layer], state.frames, width},
                  {state.crossValuesHalf[layer], state.frames, width}, heads, mixed);
  } else {
    attention(query, rows, state.crossKeys[layer], state.crossValues[layer], state.frames, width,
              heads, false, mixed);
  }
  addInPlace(x, project(mixed, rows, weights.out));
}

// One layer's cross-attention keys and values, kept in half precision when
// the weights are (the decoder then reads half the bytes at every token)
// and both fit in half's range.
void keepCrossKeys(std::vector<float> keys, std::vector<float> values, bool half,
                   DecoderState& state) {
  std::vector<std::uint16_t> keysHalf(half ? keys.size() : 0);
  std::vector<std::uint16_t> valuesHalf(keysHalf.size());
  // Both conversions must succeed: if only the values fall outside half's range, the converted
  // keys are discarded too, and the layer stays wholly in float32.
  if (half && toHalf(keys, keysHalf) && toHalf(values, valuesHalf)) {
    state.crossKeysHalf.push_back(std::move(keysHalf));
    state.crossValuesHalf.push_back(std::move(valuesHalf));
    // The empty entries keep all four vectors at one element per layer, so the layer number
    // indexes each of them.
    state.crossKeys.emplace_back();
    state.crossValues.emplace_back();
    return;
  }
  state.crossKeysHalf.emplace_back();
  state.crossValuesHalf.emplace_back();
  state.crossKeys.push_back(std::move(keys));
  state.crossValues.push_back(std::move(values));
}

// The table's row of token, as the products read the table: from its half
// copy when it has one, whose float32 pages are then no longer held.
void embedToken(const Linear& table, int token, std::span<float> out) {
  if (!table.half.empty()) {
    halfRow(table.half, token, out);
    return;
  }
  // The row length is out.size(), so out must be exactly one embedding wide; token 3 at width 4
  // starts at element 12.
  const auto row = table.weight.subspan(static_cast<std::size_t>(token) * out.size(), out.size());
  std::copy(row.begin(), row.end(), out.begin());
}

void mlp(const DecoderLayerWeights& layer, std::span<const float> normed, int rows,
         std::vector<float>& x) {
  std::vector<float> hidden = project(normed, rows, layer.fc1);
  gelu(hidden);
  addInPlace(x, project(hidden, rows, layer.fc2));
}

}  // namespace

DecoderState startDecoder(const WhisperWeights& weights, const WhisperConfig& config,
                          const EncoderOutput& audio) {
  DecoderState state;
  state.frames = audio.frames;
  // The token embedding's format decides for all layers; a layer can still fall back to float32 on
  // its own.
  const bool half = !weights.tokenEmbedding.half.empty();
  for (const DecoderLayerWeights& layer : weights.decoderLayers) {
    keepCrossKeys(project(audio.states, audio.frames, layer.crossAttention.key),
                  project(audio.states, audio.frames, layer.crossAttention.value), half, state);
  }
  state.selfKeys.resize(weights.decoderLayers.size());
  state.selfValues.resize(weights.decoderLayers.size());
  for (std::size_t i = 0; i < weights.decoderLayers.size(); ++i) {
    // Room for the longest sequence up front, so appending a token's row need not reallocate and
    // copy the cache.
    state.selfKeys[i].reserve(static_cast<std::size_t>(config.maxTargetPositions) * config.dModel);
    state.selfValues[i].reserve(state.selfKeys[i].capacity());
  }
  return state;
}

std::vector<float> decodeTokens(const WhisperWeights& weights, const WhisperConfig& config,
                                std::span<const int> tokens, DecoderState& state) {
  const int rows = static_cast<int>(tokens.size());
  const int width = config.dModel;

  // Each token's embedding plus the embedding of its position.
  std::vector<float> x(static_cast<std::size_t>(rows) * width);
  for (int i = 0; i < rows; ++i) {
    const std::span<float> row(x.data() + static_cast<Index>(i) * width, width);
    embedToken(weights.tokenEmbedding, tokens[i], row);
    // Positions continue from earlier calls: with 4 tokens held, the second new token (i = 1)
    // takes position 5.
    addInPlace(row, weights.decoderPositions.subspan(
                        static_cast<std::size_t>(state.length + i) * width, width));
  }

  // The blocks: self-attention, cross-attention, MLP, each pre-normed.
  std::vector<float> normed(x.size());
  for (int l = 0; l < config.decoderLayers; ++l) {
    const DecoderLayerWeights& layer = weights.decoderLayers[l];
    // The norm goes to a separate buffer because x must stay unnormalized for the block's output
    // to be added to it.
    layerNorm(x, layer.selfAttentionNorm, normed);
    selfAttention(layer.selfAttention, normed, rows, l, config.decoderHeads, state, x);
    layerNorm(x, layer.crossAttentionNorm, normed);
    crossAttention(layer.crossAttention, normed, rows, l, config.decoderHeads, state, x);
    layerNorm(x, layer.mlpNorm, normed);
    mlp(layer, normed, rows, x);
  }
  // Advanced only after the last layer, since every layer's self-attention needs the old length to
  // trim its cache and count its keys.
  state.length += rows;

  // The final norm, then logits against the token embedding (tied weights).
  layerNorm(x, weights.decoderNorm, x);
  // Every row gets logits, not just the last: greedySearch also reads the start-of-transcript row
  // of the prompt.
  std::vector<float> out(static_cast<std::size_t>(rows) * config.vocabSize);
  linear(x, rows, weights.tokenEmbedding, out);
  return out;
}

}  // namespace speech::whisper

/*
 * Turns the mapped model file into a WhisperWeights whose spans point straight into that mapping,
 * and can then give the decoder's per-token weights half-precision copies. bindWeights comes
 * first: one Binder goes through every layer and remembers the first failure, so success is judged
 * once, at the end. keepDecoderInHalf then works on the Linears bound that way, filling one shared
 * buffer chunk by chunk while it releases the float32 pages already converted.
 */
#include "speech/linux/whisper/whisper_weights.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "speech/linux/whisper/half_matrix.h"

namespace speech::whisper {

namespace {

std::string shapeText(const std::vector<std::int64_t>& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    text += (i == 0 ? "" : ", ") + std::to_string(shape[i]);
  }
  return text + "]";
}

// Looks tensors up by name and checks each; the first failure is kept and
// every later lookup returns an empty view.
class Binder {
 public:
  explicit Binder(const SafetensorsFile& file) : file_(file) {}

  // Name, dtype and shape are checked in that order, and the message tells the first that fails.
  // The shape must match in rank and order: [80, 384] does not pass for [384, 80].
  std::span<const float> tensor(const std::string& name, const std::vector<std::int64_t>& shape) {
    if (error_) {
      return {};
    }
    const TensorInfo* info = file_.find(name);
    if (info == nullptr) {
      return fail("model.safetensors has no tensor " + name);
    }
    if (info->dtype != DType::kF32) {
      return fail("model.safetensors: " + name + " is not F32");
    }
    if (info->shape != shape) {
      return fail("model.safetensors: " + name + " has shape " + shapeText(info->shape) +
                  " where config.json implies " + shapeText(shape));
    }
    const std::span<const std::byte> bytes = file_.bytes(*info);
    // The bytes are read in place as floats, which needs an address that is a multiple of 4; no
    // copy is made that could realign them.
    if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(float) != 0) {
      return fail("model.safetensors: " + name + " is not aligned to 4 bytes");
    }
    return {reinterpret_cast<const float*>(bytes.data()), bytes.size() / sizeof(float)};
  }

  Linear linear(const std::string& name, int inputs, int outputs, bool withBias = true) {
    // The stored matrix has its outputs first, so a layer from 384 inputs to 1536 outputs must
    // have the shape [1536, 384].
    Linear layer{tensor(name + ".weight", {outputs, inputs}), {}, inputs, outputs, {}};
    if (withBias) {
      layer.bias = tensor(name + ".bias", {outputs});
    }
    return layer;
  }

  Norm norm(const std::string& name, int width) {
    return {tensor(name + ".weight", {width}), tensor(name + ".bias", {width})};
  }

  Conv1d conv(const std::string& name, int inputs, int outputs) {
    return {tensor(name + ".weight", {outputs, inputs, 3}), tensor(name + ".bias", {outputs}),
            inputs, outputs};
  }

  AttentionWeights attention(const std::string& name, int width) {
    return {linear(name + ".q_proj", width, width), linear(name + ".k_proj", width, width, false),
            linear(name + ".v_proj", width, width), linear(name + ".out_proj", width, width)};
  }

  // To be asked once binding is done: a failed lookup still yields an ordinary-looking layer, only
  // with empty spans.
  [[nodiscard]] const std::optional<Error>& error() const { return error_; }

 private:
  std::span<const float> fail(std::string message) {
    error_ = Error{std::move(message)};
    return {};
  }

  const SafetensorsFile& file_;
  std::optional<Error> error_;
};

// The values fill EncoderLayerWeights by position. Its two Norms share a type and a shape, so
// swapping them here, or in the struct alone, would compile and bind the wrong tensors without an
// error.
EncoderLayerWeights encoderLayer(Binder& bind, const WhisperConfig& config, int index) {
  const std::string name = "model.encoder.layers." + std::to_string(index);
  const int width = config.dModel;
  return {bind.norm(name + ".self_attn_layer_norm", width),
          bind.attention(name + ".self_attn", width), bind.norm(name + ".final_layer_norm", width),
          bind.linear(name + ".fc1", width, config.encoderFfnDim),
          bind.linear(name + ".fc2", config.encoderFfnDim, width)};
}

DecoderLayerWeights decoderLayer(Binder& bind, const WhisperConfig& config, int index) {
  const std::string name = "model.decoder.layers." + std::to_string(index);
  const int width = config.dModel;
  return {bind.norm(name + ".self_attn_layer_norm", width),
          bind.attention(name + ".self_attn", width),
          bind.norm(name + ".encoder_attn_layer_norm", width),
          bind.attention(name + ".encoder_attn", width),
          bind.norm(name + ".final_layer_norm", width),
          bind.linear(name + ".fc1", width, config.decoderFfnDim),
          bind.linear(name + ".fc2", config.decoderFfnDim, width)};
}

}  // namespace

Result<WhisperWeights> bindWeights(const SafetensorsFile& file, const WhisperConfig& config) {
  Binder bind(file);
  const int width = config.dModel;
  WhisperWeights weights;
  weights.conv1 = bind.conv("model.encoder.conv1", config.numMelBins, width);
  weights.conv2 = bind.conv("model.encoder.conv2", width, width);
  weights.encoderPositions =
      bind.tensor("model.encoder.embed_positions.weight", {config.maxSourcePositions, width});
  for (int i = 0; i < config.encoderLayers; ++i) {
    weights.encoderLayers.push_back(encoderLayer(bind, config, i));
  }
  weights.encoderNorm = bind.norm("model.encoder.layer_norm", width);
  // One row per token makes width the inputs and vocabSize the outputs. The last member, half,
  // stays empty unless halve() sets it.
  weights.tokenEmbedding = {
      bind.tensor("model.decoder.embed_tokens.weight", {config.vocabSize, width}),
      {},
      width,
      config.vocabSize,
      {}};
  weights.decoderPositions =
      bind.tensor("model.decoder.embed_positions.weight", {config.maxTargetPositions, width});
  for (int i = 0; i < config.decoderLayers; ++i) {
    weights.decoderLayers.push_back(decoderLayer(bind, config, i));
  }
  weights.decoderNorm = bind.norm("model.decoder.layer_norm", width);
  if (bind.error()) {
    return *bind.error();
  }
  return weights;
}

namespace {

// Floats converted between two givings-back of pages: small against the
// weights, so that the float32 and half copies of one matrix never coexist
// whole (the peak memory would grow by the half copy).
constexpr std::size_t kChunk = std::size_t{1} << 16U;

// The embedding and eight Linears per decoder layer, so 4 layers give 33 pointers. They point into
// weights.decoderLayers, which must not be resized while they are in use.
std::vector<Linear*> perTokenLinears(WhisperWeights& weights) {
  std::vector<Linear*> layers = {&weights.tokenEmbedding};
  for (DecoderLayerWeights& layer : weights.decoderLayers) {
    AttentionWeights& self = layer.selfAttention;
    AttentionWeights& cross = layer.crossAttention;
    layers.insert(layers.end(), {&self.query, &self.key, &self.value, &self.out, &cross.query,
                                 &cross.out, &layer.fc1, &layer.fc2});
  }
  return layers;
}

// layer's weight converted into storage, its float32 pages given back
// behind the conversion; on success layer.half views storage.
void halve(Linear& layer, std::span<std::uint16_t> storage, SafetensorsFile& file) {
  const std::span<const float> weight = layer.weight;
  bool inRange = true;
  // The last chunk takes what is left: 150000 floats go as 65536, 65536 and 18928.
  for (std::size_t done = 0; done < weight.size(); done += kChunk) {
    const std::size_t count = std::min(kChunk, weight.size() - done);
    // toHalf stands left of && so that it runs for each chunk even after one was out of range; a
    // single false then sticks.
    inRange = toHalf(weight.subspan(done, count), storage.subspan(done, count)) && inRange;
    // The range runs from the matrix's start, not the chunk's, so a page that straddles two chunks
    // lies whole in the later call's range.
    file.release(std::as_bytes(weight.first(done + count)));
  }
  // Set only once the whole matrix has converted, so a partly valid copy is never visible;
  // otherwise layer.weight remains the one to read.
  if (inRange) {
    layer.half = {storage, layer.outputs, layer.inputs};
  }
}

}  // namespace

void keepDecoderInHalf(WhisperWeights& weights, SafetensorsFile& file) {
  if (!halfPrecisionSupported()) {
    return;
  }
  const std::vector<Linear*> layers = perTokenLinears(weights);
  // Summed first so that one allocation holds all the copies. It is on the heap, so the half views
  // stay valid when the WhisperWeights is moved.
  std::size_t total = 0;
  for (const Linear* layer : layers) {
    total += layer->weight.size();
  }
  // Not value-initialized: a page is touched only as its halves are written.
  weights.halfValues = std::make_unique_for_overwrite<std::uint16_t[]>(total);
  std::span<std::uint16_t> storage(weights.halfValues.get(), total);
  // The second loop takes the same sizes in the same order as the sum, so storage is used up
  // exactly. It advances past a matrix that stayed float32 too.
  for (Linear* layer : layers) {
    halve(*layer, storage.first(layer->weight.size()), file);
    storage = storage.subspan(layer->weight.size());
  }
}

}  // namespace speech::whisper

/*
 * Builds a WhisperModel from a folder and runs a plain forward pass on one. Loading moves from the
 * small JSON files through the tokenizer to the tensors and checks each stage against what is
 * already loaded, so configs or a tokenizer that disagree end the load before the weights are
 * opened. Failures leave through inFolder, which puts the folder before the message. The weights
 * are views into the opened safetensors file, so both go into the same WhisperModel and must live
 * equally long.
 */
#include "speech/linux/whisper/whisper_model.h"

#include <optional>
#include <string>

#include "speech/linux/whisper/decoder.h"
#include "speech/linux/whisper/encoder.h"
#include "speech/linux/whisper/log_mel.h"

namespace speech::whisper {

namespace {

// What this engine's front end and network assume of a model.
std::optional<std::string> architectureProblem(const WhisperConfig& config) {
  if (config.numMelBins != 80) {
    return "config.json: " + std::to_string(config.numMelBins) +
           " mel bins (this engine reads models of 80)";
  }
  // One encoder position covers two mel frames: 1500 * 2 = 3000 passes, while 750 * 2 = 1500 does
  // not.
  if (config.maxSourcePositions * 2 != kMelFrames) {
    return "config.json: max_source_positions " + std::to_string(config.maxSourcePositions) +
           " is not one 30 s window (1500)";
  }
  // The head counts are tested before the remainder, since % by zero is undefined. With d_model
  // 384, 6 heads get 64 values each; 5 heads leave a remainder of 4 and are refused.
  if (config.encoderHeads <= 0 || config.dModel % config.encoderHeads != 0 ||
      config.decoderHeads <= 0 || config.dModel % config.decoderHeads != 0) {
    return "config.json: d_model " + std::to_string(config.dModel) +
           " does not split evenly into the attention heads";
  }
  return std::nullopt;
}

// The ids decoding uses must be ids of the vocabulary the tensors hold.
std::optional<std::string> generationProblem(const GenerationConfig& generation,
                                             const WhisperConfig& config,
                                             const Tokenizer& tokenizer) {
  // Parsing only held ids below 1048576; this is the tighter limit of the actual model. With a
  // vocabulary of 51865 the last valid id is 51864.
  auto outside = [&](int id) { return id < 0 || id >= config.vocabSize; };
  std::vector<int> ids = {generation.decoderStartTokenId, generation.noTimestampsTokenId,
                          generation.eosTokenId};
  for (const auto& [name, id] : generation.langToId) {
    ids.push_back(id);
  }
  for (const auto& [name, id] : generation.taskToId) {
    ids.push_back(id);
  }
  ids.insert(ids.end(), generation.suppressTokens.begin(), generation.suppressTokens.end());
  ids.insert(ids.end(), generation.beginSuppressTokens.begin(),
             generation.beginSuppressTokens.end());
  for (const int id : ids) {
    if (outside(id)) {
      return "generation_config.json: token id " + std::to_string(id) +
             " is outside the model's vocabulary of " + std::to_string(config.vocabSize);
    }
  }
  // A tokenizer with fewer tokens than vocab_size passes; only one that could produce ids beyond
  // the vocabulary is refused.
  if (tokenizer.size() > config.vocabSize) {
    return "the tokenizer has " + std::to_string(tokenizer.size()) +
           " tokens, more than config.json's vocab_size " + std::to_string(config.vocabSize);
  }
  return std::nullopt;
}

// The message already begins with the file's name in most cases, so the result reads folder, file,
// reason.
Error inFolder(const std::filesystem::path& folder, const std::string& message) {
  return Error{folder.string() + ": " + message};
}

}  // namespace

Result<std::unique_ptr<WhisperModel>> loadWhisperModel(const std::filesystem::path& folder,
                                                       DecoderPrecision precision) {
  auto config = loadWhisperConfig(folder / "config.json");
  if (const Error* error = errorOf(config)) {
    return inFolder(folder, error->message);
  }
  if (auto problem = architectureProblem(std::get<WhisperConfig>(config))) {
    return inFolder(folder, *problem);
  }
  auto generation = loadGenerationConfig(folder / "generation_config.json");
  if (const Error* error = errorOf(generation)) {
    return inFolder(folder, error->message);
  }
  auto tokenizer = Tokenizer::load(folder);
  if (const Error* error = errorOf(tokenizer)) {
    return inFolder(folder, error->message);
  }
  if (auto problem =
          generationProblem(std::get<GenerationConfig>(generation), std::get<WhisperConfig>(config),
                            std::get<Tokenizer>(tokenizer))) {
    return inFolder(folder, *problem);
  }
  auto file = SafetensorsFile::open(folder / "model.safetensors");
  if (const Error* error = errorOf(file)) {
    return inFolder(folder, error->message);
  }
  // A reference to the pointer inside file, not a copy, so file has to stay as it is until the
  // final move below.
  auto& mapped = std::get<std::unique_ptr<SafetensorsFile>>(file);
  auto weights = bindWeights(*mapped, std::get<WhisperConfig>(config));
  if (const Error* error = errorOf(weights)) {
    return inFolder(folder, error->message);
  }
  // Has to follow bindWeights, because it changes the weights that were just bound.
  if (precision == DecoderPrecision::kHalf) {
    keepDecoderInHalf(std::get<WhisperWeights>(weights), *mapped);
  }
  // Moving the unique_ptr hands over ownership but leaves the SafetensorsFile at the same address,
  // so the views in the weights remain valid.
  return std::make_unique<WhisperModel>(WhisperModel{
      folder, std::get<WhisperConfig>(config), std::move(std::get<GenerationConfig>(generation)),
      std::move(std::get<Tokenizer>(tokenizer)), std::move(mapped),
      std::move(std::get<WhisperWeights>(weights))});
}

std::vector<float> nextTokenLogits(const WhisperModel& model, std::span<const float> mel,
                                   std::span<const int> tokens) {
  const EncoderOutput audio = encode(model.weights, model.config, mel);
  // The decoder state is new on each call and nothing is kept between calls, so tokens must hold
  // the whole sequence so far, not just the newest token.
  DecoderState state = startDecoder(model.weights, model.config, audio);
  std::vector<float> logits = decodeTokens(model.weights, model.config, tokens, state);
  const auto vocab = static_cast<std::ptrdiff_t>(model.config.vocabSize);
  // The last token's logits are the final vocabSize values, so for a vocabulary of 51865 the last
  // 51865 floats are copied out. The braces build a vector from an iterator range, not a list of
  // two elements.
  return {logits.end() - vocab, logits.end()};
}

}  // namespace speech::whisper

// The Whisper model's two config readers on arbitrary text, as
// config.json and as generation_config.json. Either a reader refuses with a
// reason or every value it gives lies in the range the engine relies on:
// positive sizes, token ids from 0 to 2^20, and a multilingual model that
// names its languages and its transcribe task.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "speech/linux/whisper/whisper_config.h"
#include "tests/fuzz/silence_check.h"

namespace {

using speech::whisper::GenerationConfig;
using speech::whisper::WhisperConfig;

constexpr int kMaxTokenId = 1 << 20;

bool isTokenId(int id) { return id >= 0 && id < kMaxTokenId; }

void checkConfig(const WhisperConfig& config) {
  for (const int value :
       {config.vocabSize, config.numMelBins, config.dModel, config.encoderLayers,
        config.encoderHeads, config.encoderFfnDim, config.decoderLayers, config.decoderHeads,
        config.decoderFfnDim, config.maxSourcePositions, config.maxTargetPositions}) {
    if (value <= 0) {
      fuzz::failInput("config.json gave a size of " + std::to_string(value));
    }
  }
  if (config.vocabSize > kMaxTokenId || config.dModel > (1 << 16)) {
    fuzz::failInput("config.json gave a size past its range");
  }
}

void checkGeneration(const GenerationConfig& generation) {
  bool ids = isTokenId(generation.decoderStartTokenId) &&
             isTokenId(generation.noTimestampsTokenId) && isTokenId(generation.eosTokenId);
  for (const auto* list : {&generation.suppressTokens, &generation.beginSuppressTokens}) {
    for (const int id : *list) {
      ids = ids && isTokenId(id);
    }
  }
  for (const auto* map : {&generation.langToId, &generation.taskToId}) {
    for (const auto& [name, id] : *map) {
      ids = ids && isTokenId(id);
    }
  }
  if (!ids) {
    fuzz::failInput("generation_config.json gave an id outside the vocabulary's range");
  }
  if (generation.isMultilingual &&
      (generation.langToId.empty() || generation.taskToId.count("transcribe") == 0)) {
    fuzz::failInput("a multilingual model without its languages or its task");
  }
}

template <typename T>
const T* accepted(const speech::whisper::Result<T>& result) {
  if (const auto* error = speech::whisper::errorOf(result); error != nullptr) {
    if (error->message.empty()) {
      fuzz::failInput("a refusal without a reason");
    }
    return nullptr;
  }
  return &std::get<T>(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  fuzz::SilenceCheck silence;
  const auto config = speech::whisper::parseWhisperConfig(text);
  const auto generation = speech::whisper::parseGenerationConfig(text);
  if (const std::string written = silence.finish(); !written.empty()) {
    fuzz::failInput("a reader wrote: " + written);
  }
  if (const WhisperConfig* parsed = accepted(config)) {
    checkConfig(*parsed);
  }
  if (const GenerationConfig* parsed = accepted(generation)) {
    checkGeneration(*parsed);
  }
  return 0;
}

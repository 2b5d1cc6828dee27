// One Whisper model loaded from a Hugging Face folder, and its forward pass.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "speech/linux/whisper/error.h"
#include "speech/linux/whisper/safetensors.h"
#include "speech/linux/whisper/tokenizer.h"
#include "speech/linux/whisper/whisper_config.h"
#include "speech/linux/whisper/whisper_weights.h"

namespace speech::whisper {

struct WhisperModel {
  std::filesystem::path folder;
  WhisperConfig config;
  GenerationConfig generation;
  Tokenizer tokenizer;
  std::unique_ptr<SafetensorsFile> file;
  WhisperWeights weights;  // views into file
};

// Loads config.json, generation_config.json, the tokenizer and
// model.safetensors from folder, checking that they fit together and that
// this engine knows the architecture (80 mel bins, 30 s windows). The error
// names the file and what is wrong with it. With kHalf the decoder reads
// its per-token weights in half precision where the processor can.
Result<std::unique_ptr<WhisperModel>> loadWhisperModel(
    const std::filesystem::path& folder, DecoderPrecision precision = DecoderPrecision::kHalf);

// One forward pass, input to logits: encodes mel ([numMelBins][3000]), runs
// the tokens through the decoder and returns the logits of the last token.
std::vector<float> nextTokenLogits(const WhisperModel& model, std::span<const float> mel,
                                   std::span<const int> tokens);

}  // namespace speech::whisper

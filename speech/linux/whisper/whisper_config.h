// The model's config.json (architecture) and generation_config.json (prompt
// and suppressed tokens), as the Hugging Face layout publishes them.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "speech/linux/whisper/error.h"

namespace speech::whisper {

// The dimensions of the network.
struct WhisperConfig {
  int vocabSize = 0;
  int numMelBins = 0;
  int dModel = 0;
  int encoderLayers = 0;
  int encoderHeads = 0;
  int encoderFfnDim = 0;
  int decoderLayers = 0;
  int decoderHeads = 0;
  int decoderFfnDim = 0;
  int maxSourcePositions = 0;
  int maxTargetPositions = 0;
};

// What decoding needs from generation_config.json.
struct GenerationConfig {
  std::vector<int> suppressTokens;
  std::vector<int> beginSuppressTokens;
  std::map<std::string, int> langToId;  // "<|fr|>" -> id
  std::map<std::string, int> taskToId;  // "transcribe" -> id
  int decoderStartTokenId = 0;
  int noTimestampsTokenId = 0;
  int eosTokenId = 0;
  bool isMultilingual = false;
};

// Parses config.json text; every value is range-checked.
Result<WhisperConfig> parseWhisperConfig(std::string_view json);
// Parses generation_config.json text; every id is range-checked.
Result<GenerationConfig> parseGenerationConfig(std::string_view json);
// Reads and parses one of the two files.
Result<WhisperConfig> loadWhisperConfig(const std::filesystem::path& file);
Result<GenerationConfig> loadGenerationConfig(const std::filesystem::path& file);

}  // namespace speech::whisper

// Whether a folder holds a whole Whisper model in the Hugging Face layout, and
// what it says about itself. The engine checks the files' contents; this only
// decides whether a model counts as installed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace speech::models {

// What an installed model's files tell.
struct ModelFiles {
  std::uint64_t sizeBytes = 0;         // the files' sizes, links followed
  std::vector<std::string> languages;  // language codes in the model's token order
};

// The outcome of looking at one folder: the files, or why it does not count.
struct ModelCheck {
  std::optional<ModelFiles> files;
  std::string problem;  // empty when files is set
};

// The files every model needs: config.json (model_type "whisper"),
// generation_config.json, vocab.json, added_tokens.json or tokenizer.json, and
// model.safetensors, each a non-empty regular file or a link to one. When
// linkRoot is not empty, every link must resolve inside it.
ModelCheck checkModelFolder(const std::filesystem::path& folder,
                            const std::filesystem::path& linkRoot);

// The languages of a generation_config.json's text: the codes of lang_to_id
// ("<|pt|>" gives "pt") in token order, or just "en" for an English-only
// model (is_multilingual false, or no lang_to_id). Nullopt if it is not JSON.
std::optional<std::vector<std::string>> languagesOf(const std::string& generationConfig);

}  // namespace speech::models

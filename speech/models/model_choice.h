// Which installed model serves a language: one documented order, so that the
// same models always give the same choice, and a user steers it by what they
// install where.
#pragma once

#include <string_view>
#include <vector>

#include "speech/models/model_store.h"

namespace speech::models {

// The models that know `language` (a code such as "pt"; a locale such as
// "pt-BR" or "pt_BR" is read as its language), preferred first; the others
// are fallbacks for when the first fails to load. The order:
//   1. a user folder's model before the hub cache's, and an earlier data
//      folder before a later one (the order of `models`);
//   2. the known models by merit: whisper-base, then whisper-small, then
//      whisper-tiny (OpenAI's, each with its .en twin), then any other;
//   3. for English, an English-only model before a multilingual one;
//   4. the name.
std::vector<InstalledModel> modelsForLanguage(const std::vector<InstalledModel>& models,
                                              std::string_view language);

// The recommended model: the one tuvane-models and the README install first.
inline constexpr std::string_view recommendedModel = "openai/whisper-base";

}  // namespace speech::models

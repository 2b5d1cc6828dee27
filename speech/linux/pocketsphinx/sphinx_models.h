// Discovery of the PocketSphinx models installed on this machine.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "speech/linux/posix_locale.h"
#include "speech/linux/recognizer/model_reference.h"
#include "speech/speech_services.h"

namespace speech::linux_backend {

// The engine's id in the engine table and in model references.
inline constexpr const char* sphinxEngineId = "pocketsphinx";

// One installed model: the files a decoder needs for one locale.
struct SphinxModel {
  Locale locale;                        // "en-US" for the folder "en-us"
  std::filesystem::path acousticModel;  // folder holding mdef, means, ...
  std::filesystem::path languageModel;  // n-gram model, .lm.bin or .lm
  std::filesystem::path dictionary;     // pronunciation dictionary, .dict
};

// Every complete model under <folder>/pocketsphinx/model/<language-tag>/, in
// the order of the data folders: a tag found in an earlier folder comes before
// the same tag in a later one, which stays as its fallback should the earlier
// copy turn out not to load. Empty files do not count as parts.
std::vector<SphinxModel> findSphinxModels(const std::vector<std::filesystem::path>& dataFolders);

// The preferred model whose locale is the identifier's language tag, if any.
std::optional<SphinxModel> modelForIdentifier(const std::vector<SphinxModel>& models,
                                              const std::string& identifier);

// The model as the recognizer process is told of it: its three files in the
// order of SphinxModel's members.
ModelReference referenceTo(const SphinxModel& model);
// The model a reference names; none when it names another engine's or
// another number of files.
std::optional<SphinxModel> sphinxModelOf(const ModelReference& reference);

}  // namespace speech::linux_backend

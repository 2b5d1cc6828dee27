/*
 * Finds models by folder layout and file size alone, without reading the files' contents. Each
 * entry under a data folder's pocketsphinx/model becomes a model if its acoustic folder, language
 * model and dictionary are all found and its name gives a language. Results keep the order of the
 * data folders, then of the sorted names, and the lookup by identifier takes the first match. Two
 * further functions carry a model into a reference and back, and must agree on the order of its
 * files.
 */
#include "speech/linux/pocketsphinx/sphinx_models.h"

#include <algorithm>
#include <system_error>

#include "speech/linux/locale_tags.h"

namespace speech::linux_backend {
namespace fs = std::filesystem;
namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
  // The size check comes first because the subtraction is unsigned: a name shorter than the suffix
  // would wrap round and make compare throw.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<fs::path> entriesOf(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  // The error code keeps a missing or unreadable folder from throwing; it simply has no entries.
  // An error midway ends the loop with the entries read so far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  // Directory order is arbitrary; sorting keeps the choice between two
  // candidate files the same on every machine.
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool isFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// An empty part can never load: a folder with one is passed over at once,
// without waiting for a decoder to find out.
bool isNonEmptyFile(const fs::path& path) {
  std::error_code error;
  // On failure file_size returns the largest uintmax_t, which would pass as non-empty, so the
  // error is tested after the call.
  return isFile(path) && fs::file_size(path, error) > 0 && !error;
}

// The acoustic model is the folder with a model definition file in it,
// preferably the one named after the model's own folder.
std::optional<fs::path> findAcousticModel(const fs::path& modelFolder) {
  // For the folder "en-us" this is "en-us/en-us".
  fs::path named = modelFolder / modelFolder.filename();
  if (isNonEmptyFile(named / "mdef")) return named;
  // Plain files among the entries drop out here, since no "mdef" can lie beneath them.
  for (const fs::path& entry : entriesOf(modelFolder)) {
    if (isNonEmptyFile(entry / "mdef")) return entry;
  }
  return std::nullopt;
}

// Phone language models ("en-us-phone.lm.bin") decode phonemes, not words.
std::optional<fs::path> findLanguageModel(const fs::path& modelFolder) {
  fs::path named = modelFolder / (modelFolder.filename().string() + ".lm.bin");
  if (isNonEmptyFile(named)) return named;
  for (const fs::path& entry : entriesOf(modelFolder)) {
    std::string name = entry.filename().string();
    bool isLm = endsWith(name, ".lm.bin") || endsWith(name, ".lm") || endsWith(name, ".lm.dmp");
    // The exact name failed, so the first suitable file in sorted order wins. Any name containing
    // "phone" is skipped, wherever it stands in the name.
    if (isLm && name.find("phone") == std::string::npos && isNonEmptyFile(entry)) return entry;
  }
  return std::nullopt;
}

std::optional<fs::path> findDictionary(const fs::path& modelFolder) {
  for (const fs::path& entry : entriesOf(modelFolder)) {
    if (endsWith(entry.filename().string(), ".dict") && isNonEmptyFile(entry)) return entry;
  }
  return std::nullopt;
}

std::optional<SphinxModel> modelIn(const fs::path& modelFolder) {
  std::optional<fs::path> acoustic = findAcousticModel(modelFolder);
  std::optional<fs::path> language = findLanguageModel(modelFolder);
  std::optional<fs::path> dictionary = findDictionary(modelFolder);
  if (!acoustic || !language || !dictionary) return std::nullopt;
  // The locale comes from the folder's name only, so "fr_fr" yields "fr-FR".
  Locale locale = localeFromIdentifier(canonicalLanguageTag(modelFolder.filename().string()));
  if (!locale.languageCode) return std::nullopt;
  return SphinxModel{locale, *acoustic, *language, *dictionary};
}

}  // namespace

std::vector<SphinxModel> findSphinxModels(const std::vector<fs::path>& dataFolders) {
  std::vector<SphinxModel> models;
  for (const fs::path& folder : dataFolders) {
    for (const fs::path& entry : entriesOf(folder / "pocketsphinx" / "model")) {
      if (std::optional<SphinxModel> model = modelIn(entry)) models.push_back(*model);
    }
  }
  return models;
}

std::optional<SphinxModel> modelForIdentifier(const std::vector<SphinxModel>& models,
                                              const std::string& identifier) {
  // Taking the front relies on the matches keeping the order of models, which puts the earliest
  // data folder's copy first.
  std::vector<SphinxModel> matching = forLanguageTag(models, identifier);
  if (matching.empty()) return std::nullopt;
  return matching.front();
}

ModelReference referenceTo(const SphinxModel& model) {
  return {sphinxEngineId,
          {model.acousticModel, model.languageModel, model.dictionary},
          model.locale.identifier};
}

std::optional<SphinxModel> sphinxModelOf(const ModelReference& reference) {
  // The count is checked before the files are indexed below, in the order that referenceTo wrote
  // them.
  if (reference.engine != sphinxEngineId || reference.files.size() != 3) return std::nullopt;
  return SphinxModel{localeFromIdentifier(reference.language), reference.files[0],
                     reference.files[1], reference.files[2]};
}

}  // namespace speech::linux_backend

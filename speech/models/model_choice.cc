#include "speech/models/model_choice.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <tuple>

namespace fs = std::filesystem;

namespace speech::models {
namespace {

// The known models from best to worst for dictation on a small machine:
// base has most of small's accuracy (LibriSpeech test-clean 4.9% against
// 3.3%) at a third of its size and compute, tiny (6.7%) is the fastest.
constexpr std::array<std::string_view, 3> knownByMerit = {
    "openai/whisper-base", "openai/whisper-small", "openai/whisper-tiny"};

size_t meritRank(const std::string& name) {
  std::string_view family = name;
  if (family.ends_with(".en")) family.remove_suffix(3);
  auto found = std::find(knownByMerit.begin(), knownByMerit.end(), family);
  return static_cast<size_t>(found - knownByMerit.begin());
}

std::string languageOf(std::string_view locale) {
  std::string language(locale.substr(0, locale.find_first_of("-_")));
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return language;
}

// DATA/tuvane/models of a user folder's model at DATA/tuvane/models/ORG/NAME.
fs::path modelsRoot(const InstalledModel& model) {
  return model.folder.parent_path().parent_path();
}

bool englishOnly(const InstalledModel& model) {
  return model.languages.size() == 1 && model.languages.front() == "en";
}

}  // namespace

std::vector<InstalledModel> modelsForLanguage(const std::vector<InstalledModel>& models,
                                              std::string_view language) {
  std::string code = languageOf(language);
  std::vector<std::pair<size_t, InstalledModel>> matching;  // (place in `models`, model)
  for (size_t index = 0; index < models.size(); ++index) {
    const auto& languages = models[index].languages;
    if (std::find(languages.begin(), languages.end(), code) != languages.end()) {
      matching.emplace_back(index, models[index]);
    }
  }
  // A model's place comes first: the user folders, in their order, then the
  // cache; within one place, merit, then English-only for English, then name.
  auto placeKey = [&](size_t index) {
    if (models[index].place == Place::hubCache) return models.size();
    fs::path root = modelsRoot(models[index]);
    for (size_t first = 0; first < index; ++first) {
      if (models[first].place == Place::userFolder && modelsRoot(models[first]) == root) {
        return first;
      }
    }
    return index;
  };
  auto key = [&](const std::pair<size_t, InstalledModel>& entry) {
    const InstalledModel& model = entry.second;
    bool generalist = !(code == "en" && englishOnly(model));
    return std::make_tuple(placeKey(entry.first), meritRank(model.name), generalist,
                           std::string_view(model.name));
  };
  std::stable_sort(matching.begin(), matching.end(),
                   [&](const auto& a, const auto& b) { return key(a) < key(b); });
  std::vector<InstalledModel> ordered;
  ordered.reserve(matching.size());
  for (auto& entry : matching) ordered.push_back(std::move(entry.second));
  return ordered;
}

}  // namespace speech::models

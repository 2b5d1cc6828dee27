// The Whisper models installed on this machine: in the user's and the
// system's data folders, and in the hub cache that the standard Hugging Face
// client (and tuvane-models) fills. No other part of the project is used
// here, so the listener's engine and tuvane-models read the same store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "speech/models/model_folders.h"

namespace speech::models {

// Where an installed model was found.
enum class Place { userFolder, hubCache };

// One installed, complete model.
struct InstalledModel {
  std::string name;                    // the repository name, "openai/whisper-base"
  std::filesystem::path folder;        // the folder holding its files
  std::uint64_t sizeBytes = 0;         // its files' sizes
  std::vector<std::string> languages;  // language codes, "en" alone for English-only
  Place place = Place::hubCache;
};

// Every complete model: those of DATA/tuvane/models/ORG/NAME/ for each data
// folder in order, then those of the hub cache; by name within each folder.
std::vector<InstalledModel> installedModels(const EnvironmentLookup& lookup,
                                            const std::vector<std::filesystem::path>& dataFolders);

// The complete models of one hub cache, by name.
std::vector<InstalledModel> hubCacheModels(const std::filesystem::path& cache);

// The complete models of one data folder's DATA/tuvane/models, by name.
std::vector<InstalledModel> userFolderModels(const std::filesystem::path& dataFolder);

// The snapshot that refs/main of a repository's cache folder names, if that
// folder exists; the revision must be one plain path component.
std::optional<std::filesystem::path> mainSnapshot(const std::filesystem::path& repositoryFolder);

// "hub cache" or "user folder".
std::string placeName(Place place);

}  // namespace speech::models

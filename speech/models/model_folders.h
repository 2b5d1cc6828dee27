// Where installed models are kept: the hub cache that the standard Hugging
// Face client fills, and the user's and the system's data folders.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace speech::models {

// Reads one environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

// The hub cache as the standard client finds it: HF_HUB_CACHE (or the older
// HUGGINGFACE_HUB_CACHE), else HF_HOME/hub, else XDG_CACHE_HOME/huggingface/hub,
// else ~/.cache/huggingface/hub. Empty when not even HOME is set.
std::filesystem::path hubCacheFolder(const EnvironmentLookup& lookup);

// The data folders, searched in order: XDG_DATA_HOME (or ~/.local/share), then
// each of XDG_DATA_DIRS (or /usr/local/share:/usr/share).
std::vector<std::filesystem::path> dataFolders(const EnvironmentLookup& lookup);

// The folder of the user's models under one data folder: DATA/tuvane/models,
// holding ORG/NAME/ for each model.
std::filesystem::path userModelsFolder(const std::filesystem::path& dataFolder);

}  // namespace speech::models

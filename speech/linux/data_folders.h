// The folders in which every engine looks for its installed models.
#pragma once

#include <filesystem>
#include <vector>

#include "speech/linux/posix_locale.h"

namespace speech::linux_backend {

// The data folders to search, most important first: XDG_DATA_HOME (or
// ~/.local/share), then XDG_DATA_DIRS (or /usr/local/share:/usr/share).
std::vector<std::filesystem::path> standardDataFolders(const EnvironmentLookup& lookup);

}  // namespace speech::linux_backend

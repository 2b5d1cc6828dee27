/*
 * Turns environment variables into folders, reading them solely through the lookup passed in, so a
 * caller can supply its own values. Both searches take the first variable that is set and not
 * empty. No folder is checked for existence here. An empty path from hubCacheFolder means there is
 * no cache, and callers must test for it.
 */
#include "speech/models/model_folders.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace speech::models {
namespace {

// A variable that is set and not empty; the standard client treats an empty
// one as unset too.
std::optional<std::string> nonEmpty(const EnvironmentLookup& lookup, const std::string& name) {
  std::optional<std::string> value = lookup(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

fs::path hubCacheFolder(const EnvironmentLookup& lookup) {
  if (auto cache = nonEmpty(lookup, "HF_HUB_CACHE")) return *cache;
  if (auto legacy = nonEmpty(lookup, "HUGGINGFACE_HUB_CACHE")) return *legacy;
  if (auto home = nonEmpty(lookup, "HF_HOME")) return fs::path(*home) / "hub";
  if (auto xdg = nonEmpty(lookup, "XDG_CACHE_HOME")) return fs::path(*xdg) / "huggingface/hub";
  if (auto home = nonEmpty(lookup, "HOME")) return fs::path(*home) / ".cache/huggingface/hub";
  return {};
}

std::vector<fs::path> dataFolders(const EnvironmentLookup& lookup) {
  std::vector<fs::path> folders;
  if (auto data = nonEmpty(lookup, "XDG_DATA_HOME")) {
    folders.emplace_back(*data);
  } else if (auto home = nonEmpty(lookup, "HOME")) {
    folders.push_back(fs::path(*home) / ".local/share");
  }
  std::string list = nonEmpty(lookup, "XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share");
  // Empty entries are dropped: "/a::/b" gives "/a" (0 to 2), nothing at 3, then "/b" (4 to 6). The
  // min turns npos into the list's end, and start then passes size() and ends the loop.
  for (size_t start = 0; start <= list.size();) {
    size_t end = std::min(list.find(':', start), list.size());
    if (end > start) folders.emplace_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

fs::path userModelsFolder(const fs::path& dataFolder) { return dataFolder / "tuvane" / "models"; }

}  // namespace speech::models

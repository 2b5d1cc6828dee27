/*
 * Finds complete models by walking two layouts: ORG/NAME folders under a data folder, and
 * models--ORG--NAME folders in the hub cache, where refs/main picks the snapshot. Both walks turn
 * folder names into repository names, drop the invalid ones, and let modelAt decide through
 * checkModelFolder whether the files count. Folders that cannot be read or do not qualify are left
 * out without an error. installedModels joins the results, data folders first, and keeps
 * duplicates.
 */
#include "speech/models/model_store.h"

#include <algorithm>
#include <fstream>

#include "speech/models/model_files.h"
#include "speech/models/repository_name.h"

namespace fs = std::filesystem;

namespace speech::models {
namespace {

// The folder's subfolders (links to folders included), by name.
std::vector<fs::path> subfolders(const fs::path& folder) {
  std::vector<fs::path> found;
  // With an error code, a missing folder gives an empty list instead of an exception.
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::error_code kindError;
    if (entry.is_directory(kindError)) found.push_back(entry.path());
  }
  // Directory iteration has no set order; sorting gives the listings theirs.
  std::sort(found.begin(), found.end());
  return found;
}

// "ORG/NAME" of a cache folder named models--ORG--NAME.
std::optional<std::string> repositoryOfCacheFolder(const std::string& folderName) {
  constexpr std::string_view prefix = "models--";
  if (!folderName.starts_with(prefix)) return std::nullopt;
  std::string rest = folderName.substr(prefix.size());
  // The split is at the first "--": "openai--whisper-tiny" gives "openai/whisper-tiny".
  size_t separator = rest.find("--");
  if (separator == std::string::npos) return std::nullopt;
  std::string name = rest.substr(0, separator) + "/" + rest.substr(separator + 2);
  if (!validRepositoryName(name)) return std::nullopt;
  return name;
}

std::optional<InstalledModel> modelAt(const std::string& name, const fs::path& folder,
                                      const fs::path& linkRoot, Place place) {
  ModelCheck check = checkModelFolder(folder, linkRoot);
  if (!check.files) return std::nullopt;
  return InstalledModel{name, folder, check.files->sizeBytes, std::move(check.files->languages),
                        place};
}

}  // namespace

std::optional<fs::path> mainSnapshot(const fs::path& repositoryFolder) {
  std::ifstream ref(repositoryFolder / "refs" / "main");
  std::string revision;
  // A missing or empty file fails here; a line break after the revision is not kept.
  if (!std::getline(ref, revision)) return std::nullopt;
  // safeFileName accepts subfolders such as "onnx/encoder.onnx", so the slash needs its own test.
  // Together they keep the result directly under snapshots.
  if (!safeFileName(revision) || revision.find('/') != std::string::npos) return std::nullopt;
  // Existence is not tested here; for listings, modelAt rejects a snapshot that is not there.
  return repositoryFolder / "snapshots" / revision;
}

std::vector<InstalledModel> hubCacheModels(const fs::path& cache) {
  std::vector<InstalledModel> models;
  if (cache.empty()) return models;
  for (const fs::path& repository : subfolders(cache)) {
    std::optional<std::string> name = repositoryOfCacheFolder(repository.filename().string());
    std::optional<fs::path> snapshot = name ? mainSnapshot(repository) : std::nullopt;
    if (!snapshot) continue;
    // The link root is the whole cache, as a snapshot's links lead out of its own folder into
    // blobs.
    if (auto model = modelAt(*name, *snapshot, cache, Place::hubCache)) {
      models.push_back(std::move(*model));
    }
  }
  return models;
}

std::vector<InstalledModel> userFolderModels(const fs::path& dataFolder) {
  std::vector<InstalledModel> models;
  for (const fs::path& organisation : subfolders(userModelsFolder(dataFolder))) {
    for (const fs::path& folder : subfolders(organisation)) {
      // The name comes from the two folder names, even where either is a link to a folder named
      // otherwise.
      std::string name = organisation.filename().string() + "/" + folder.filename().string();
      if (!validRepositoryName(name)) continue;
      // A user's folder may link its files anywhere, the hub cache included.
      if (auto model = modelAt(name, folder, {}, Place::userFolder)) {
        models.push_back(std::move(*model));
      }
    }
  }
  return models;
}

std::vector<InstalledModel> installedModels(const EnvironmentLookup& lookup,
                                            const std::vector<fs::path>& dataFolders) {
  std::vector<InstalledModel> models;
  for (const fs::path& data : dataFolders) {
    for (InstalledModel& model : userFolderModels(data)) models.push_back(std::move(model));
  }
  for (InstalledModel& model : hubCacheModels(hubCacheFolder(lookup))) {
    models.push_back(std::move(model));
  }
  return models;
}

std::string placeName(Place place) {
  return place == Place::userFolder ? "user folder" : "hub cache";
}

}  // namespace speech::models

/*
 * Takes one repository out of the hub cache while keeping the blobs that its other snapshots link
 * to. removeModel checks the name, looks for copies in the data folders and decides whether there
 * is anything to remove; removeFromCache then does the deleting. The data folders are only read,
 * so that the messages can point to a copy that stays.
 */
#include "speech/models/model_removal.h"

#include <set>

#include "speech/models/download_progress.h"
#include "speech/models/model_store.h"
#include "speech/models/repository_name.h"

namespace fs = std::filesystem;

namespace speech::models {
namespace {

// The blob names that the links of the other snapshots point at.
std::set<std::string> blobsInUse(const fs::path& snapshots, const fs::path& removed) {
  std::set<std::string> used;
  std::error_code error;
  for (const fs::directory_entry& snapshot : fs::directory_iterator(snapshots, error)) {
    // With no main snapshot, removed is an empty path that equals no entry, so the links of every
    // snapshot count as in use.
    if (snapshot.path() == removed) continue;
    for (const fs::directory_entry& file : fs::recursive_directory_iterator(snapshot, error)) {
      std::error_code linkError;
      // Only the last component of the link's target is kept: "../../blobs/blob0" gives "blob0",
      // the form in which the blobs are compared later.
      if (file.is_symlink(linkError)) used.insert(fs::read_symlink(file, linkError).filename());
    }
  }
  return used;
}

std::uintmax_t sizeOf(const fs::path& folder) {
  std::uintmax_t total = 0;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, error)) {
    std::error_code sizeError;
    // is_regular_file follows links, so without the second test a snapshot's link would count its
    // blob's bytes again.
    if (entry.is_regular_file(sizeError) && !entry.is_symlink(sizeError)) {
      total += entry.file_size(sizeError);
    }
  }
  return total;
}

// Removes the main snapshot and what only it uses; returns the bytes freed.
std::uintmax_t removeFromCache(const fs::path& folder) {
  std::uintmax_t before = sizeOf(folder);
  std::error_code error;
  std::optional<fs::path> main = mainSnapshot(folder);
  std::set<std::string> used = blobsInUse(folder / "snapshots", main.value_or(fs::path()));
  bool othersLeft = false;
  for (const fs::directory_entry& snapshot : fs::directory_iterator(folder / "snapshots", error)) {
    // Without a main snapshot, any entry counts as another one, and the repository folder is kept.
    othersLeft = othersLeft || !main || snapshot.path() != *main;
  }
  if (!othersLeft) {
    fs::remove_all(folder, error);
    return before;
  }
  if (main) fs::remove_all(*main, error);
  // With refs/main gone, hubCacheModels passes this folder over even though other snapshots remain
  // in it.
  fs::remove(folder / "refs" / "main", error);
  // A blobs folder that is a link leads outside the cache: left alone.
  if (fs::is_symlink(fs::symlink_status(folder / "blobs", error))) return 0;
  for (const fs::directory_entry& blob : fs::directory_iterator(folder / "blobs", error)) {
    if (used.count(blob.path().filename().string()) == 0) fs::remove(blob.path(), error);
  }
  // The min keeps the unsigned result at 0 if the folder has grown in the meantime.
  return before - std::min(before, sizeOf(folder));
}

}  // namespace

RemovalResult removeModel(const fs::path& cache, const std::vector<fs::path>& dataFolders,
                          const std::string& repository) {
  // Checked before the name becomes part of a path that may be deleted.
  if (!validRepositoryName(repository)) {
    return {repository + ": not a repository name (ORG/NAME)", {}};
  }
  std::string kept;
  for (const fs::path& data : dataFolders) {
    for (const InstalledModel& model : userFolderModels(data)) {
      if (model.name == repository && kept.empty()) kept = model.folder.string();
    }
  }
  fs::path folder = cache / cacheFolderName(repository);
  std::error_code error;
  // With an empty cache path, folder would be relative to the working directory. symlink_status
  // does not follow links, so a dangling link still counts as present.
  if (cache.empty() || !fs::exists(fs::symlink_status(folder, error))) {
    if (!kept.empty()) {
      return {repository + " is in " + kept +
                  ", a folder of yours that tuvane-models does not manage: remove it yourself",
              {}};
    }
    return {repository + " is not installed", {}};
  }
  std::uintmax_t freed = removeFromCache(folder);
  std::string message =
      "removed " + repository + " from " + cache.string() + " (" + readableSize(freed) + " freed)";
  if (!kept.empty()) message += "; the copy in " + kept + " stays";
  return {{}, message};
}

}  // namespace speech::models

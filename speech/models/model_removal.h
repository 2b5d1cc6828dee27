// `tuvane-models remove`: a model taken out of the hub cache, leaving what
// other revisions of it still use.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace speech::models {

// What a removal did, or why it did nothing.
struct RemovalResult {
  std::string error;    // empty when the model was removed
  std::string message;  // what was removed, for the user
};

// Removes `repository` from `cache`: the snapshot refs/main names, refs/main,
// and the blobs (downloads under way included) that no other snapshot links
// to; the whole repository folder when nothing else is left. A model that is
// only in a user's data folder is refused: tuvane-models did not put it there.
RemovalResult removeModel(const std::filesystem::path& cache,
                          const std::vector<std::filesystem::path>& dataFolders,
                          const std::string& repository);

}  // namespace speech::models

// `tuvane-models add`: a model fetched from the hub into the standard cache
// layout, so that the standard client and other tools share it:
//   CACHE/models--ORG--NAME/blobs/ETAG           each file, once verified
//   CACHE/models--ORG--NAME/blobs/ETAG.incomplete a download under way
//   CACHE/models--ORG--NAME/snapshots/REV/FILE   -> ../../blobs/ETAG
//   CACHE/models--ORG--NAME/refs/main            REV
// The links and refs/main are written only once every file is verified, so a
// model that stopped half-way never counts as installed.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "speech/models/hub_client.h"

namespace speech::models {

// Installs `repository` into `cache`, reporting progress on `log`; an empty
// string when it is installed (and every file matches the hub's hash),
// otherwise the one-line error.
std::string addModel(HubClient& hub, const std::filesystem::path& cache,
                     const std::string& repository, std::FILE* log);

}  // namespace speech::models

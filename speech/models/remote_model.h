// A model as the hub describes it: the commit that main names, and for each
// file the engine needs its hash (the ETag) and size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "speech/models/hub_client.h"

namespace speech::models {

// One file of the model on the hub.
struct RemoteFile {
  std::string name;  // a plain file name of the repository's top folder
  std::string etag;  // its SHA-256 (LFS files) or git blob SHA-1
  std::uint64_t size = 0;
};

// The files of one revision.
struct RemoteModel {
  std::string revision;  // the commit's 40 hex digits
  std::vector<RemoteFile> files;
};

// The model, or the one-line error a user reads.
struct RemoteResult {
  std::optional<RemoteModel> model;
  std::string error;
};

// Whether the engine needs a file of the repository: the top folder's JSON
// and text files (configuration, vocabulary, merges) and model.safetensors;
// not the other frameworks' weights (pytorch_model.bin, tf_model.h5, flax).
bool neededFile(const std::string& name);

// Asks the hub for main's commit and its files, then for each needed file's
// hash and size. A file name that would leave the model's folder, or a hash
// or commit that is not plain hex, is refused.
RemoteResult remoteModel(HubClient& hub, const std::string& repository);

// The error line for a reply that is not a success, with `what` it was for.
std::string replyError(const HttpReply& reply, const std::string& endpoint,
                       const std::string& repository);

}  // namespace speech::models

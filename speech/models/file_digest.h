// A downloaded file checked against the hub's hash of it: the SHA-256 of a
// large (LFS) file, the git blob SHA-1 of a small one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace speech::models {

// Whether the hub's ETag is a hash we can check: 64 hex digits (SHA-256) or
// 40 (git blob SHA-1), lower case. Only such a tag may name a blob file.
bool checkableEtag(const std::string& etag);

// The file's hash in the ETag's kind, as lower-case hex; nullopt if the file
// cannot be read.
std::optional<std::string> digestLike(const std::string& etag, const std::filesystem::path& file);

}  // namespace speech::models

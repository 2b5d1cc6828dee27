// HTTP to the model hub through libcurl: certificate checks on, https only
// (plain http only for a loopback endpoint), the token sent to the endpoint
// alone and never to a host a redirect leads to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "speech/models/hub_settings.h"

namespace speech::models {

// One answer of the hub, or why none came.
struct HttpReply {
  long status = 0;                             // 0 when no answer came
  std::string body;                            // for get() only
  std::map<std::string, std::string> headers;  // the last response's, names in lower case
  std::string transportError;                  // empty when an answer came
  bool unreachable = false;                    // the host could not be resolved or reached
};

// The end of a download into a file.
struct DownloadReply {
  long status = 0;
  std::string transportError;  // the transfer broke off (the file keeps what came)
  int writeError = 0;          // errno of a failed write (ENOSPC for a full disk)
  bool unreachable = false;
};

// Called as bytes arrive with the bytes of the file now on disk.
using ProgressCallback = std::function<void(std::uint64_t bytesOnDisk)>;

// A connection to one hub; not for use from several threads.
class HubClient {
 public:
  explicit HubClient(HubSettings settings);
  ~HubClient();
  HubClient(const HubClient&) = delete;
  HubClient& operator=(const HubClient&) = delete;

  // GET of a path under the endpoint ("/api/models/..."), redirects followed.
  HttpReply get(const std::string& path);

  // HEAD of a path under the endpoint, redirects not followed: the hub puts a
  // file's hash and size on its redirect.
  HttpReply head(const std::string& path);

  // Appends the rest of a file to `file`, asking for the bytes it lacks with
  // a Range request; restarts the file when the server sends it whole.
  DownloadReply download(const std::string& path, const std::filesystem::path& file,
                         const ProgressCallback& progress);

  const HubSettings& settings() const { return settings_; }

 private:
  struct Handle;
  // One GET with its body, or a HEAD (withBody false), on the metadata timeout.
  HttpReply request(const std::string& path, bool withBody);
  HubSettings settings_;
  std::unique_ptr<Handle> handle_;
};

// A path's characters percent-encoded where a URL needs it; '/' kept.
std::string urlPath(const std::string& path);

}  // namespace speech::models

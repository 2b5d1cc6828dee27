// How tuvane-models reaches the hub: the standard client's variables, read
// once and checked.
#pragma once

#include <optional>
#include <string>

#include "speech/models/model_folders.h"

namespace speech::models {

// The hub's address and the limits of talking to it.
struct HubSettings {
  std::string endpoint = "https://huggingface.co";  // no trailing slash
  std::optional<std::string> token;                 // sent to the endpoint only
  bool offline = false;                             // HF_HUB_OFFLINE
  bool plainHttp = false;                           // a loopback http:// endpoint
  long metadataTimeout = 10;                        // seconds, HF_HUB_ETAG_TIMEOUT
  long downloadTimeout = 10;                        // seconds, HF_HUB_DOWNLOAD_TIMEOUT
};

// The settings, or the one-line reason they cannot be used (an endpoint that
// is neither https nor plain http on a loopback address).
struct SettingsResult {
  std::optional<HubSettings> settings;
  std::string error;
};

// Reads HF_ENDPOINT, HF_TOKEN, HF_HUB_OFFLINE, HF_HUB_ETAG_TIMEOUT and
// HF_HUB_DOWNLOAD_TIMEOUT.
SettingsResult hubSettings(const EnvironmentLookup& lookup);

}  // namespace speech::models

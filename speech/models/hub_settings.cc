/*
 * Builds a checked HubSettings from environment variables, which it reads through the lookup
 * function the caller passes in. The endpoint is settled first, and a refused scheme or host ends
 * the call with an error before the token, the offline flag and the timeouts are read. Those later
 * values cannot fail the call: an unset or unreadable timeout keeps the struct's default, and an
 * unset flag counts as false.
 */
#include "speech/models/hub_settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace speech::models {
namespace {

// std::tolower is undefined for a negative char, hence the cast for bytes above 127.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The standard client's reading of a yes/no variable.
bool truthy(const std::optional<std::string>& value) {
  if (!value) return false;
  std::string text = lower(*value);
  return text == "1" || text == "on" || text == "yes" || text == "true";
}

// Whole seconds of a timeout variable, within what libcurl takes.
long seconds(const std::optional<std::string>& value, long fallback) {
  if (!value) return fallback;
  double parsed = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), parsed);
  // The whole text must be a number, so "10s" and an empty value fall back; the negated comparison
  // also catches NaN.
  if (error != std::errc() || end != value->data() + value->size() || !(parsed > 0)) {
    return fallback;
  }
  constexpr double limit = 100.0 * 365 * 24 * 3600;
  // Rounds a fraction up: 0.5 becomes 1.499 and then 1, while 2 becomes 2.999 and stays 2. The cap
  // comes before the cast because an infinite value would not fit a long.
  return static_cast<long>(std::min(parsed + 0.999, limit));
}

// The host of an http:// address: what lies between the scheme and the port
// or path, brackets of an IPv6 address kept.
std::string hostOf(const std::string& rest) {
  if (rest.starts_with("[")) return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find_first_of(":/"));
}

}  // namespace

SettingsResult hubSettings(const EnvironmentLookup& lookup) {
  HubSettings settings;
  if (auto endpoint = lookup("HF_ENDPOINT"); endpoint && !endpoint->empty()) {
    settings.endpoint = *endpoint;
  }
  while (settings.endpoint.ends_with("/")) settings.endpoint.pop_back();
  // Without "://" the npos + 3 wraps round to 2, so the scheme is just two characters and the
  // address is refused below.
  std::string scheme = lower(settings.endpoint.substr(0, settings.endpoint.find("://") + 3));
  if (scheme == "http://") {
    std::string host = lower(hostOf(settings.endpoint.substr(7)));
    if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") {
      return {std::nullopt, "HF_ENDPOINT " + settings.endpoint +
                                ": plain http is only for a loopback address; use https"};
    }
    settings.plainHttp = true;
  } else if (scheme != "https://") {
    return {std::nullopt, "HF_ENDPOINT " + settings.endpoint + ": not an https address"};
  }
  if (auto token = lookup("HF_TOKEN"); token && !token->empty()) settings.token = *token;
  settings.offline = truthy(lookup("HF_HUB_OFFLINE"));
  settings.metadataTimeout = seconds(lookup("HF_HUB_ETAG_TIMEOUT"), settings.metadataTimeout);
  settings.downloadTimeout = seconds(lookup("HF_HUB_DOWNLOAD_TIMEOUT"), settings.downloadTimeout);
  return {settings, {}};
}

}  // namespace speech::models

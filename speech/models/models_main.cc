// tuvane-models: lists, adds and removes the Whisper models that
// tuvane-speech finds. The only program of the project that uses the network.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "speech/models/download_progress.h"
#include "speech/models/hub_client.h"
#include "speech/models/model_download.h"
#include "speech/models/model_listing.h"
#include "speech/models/model_removal.h"
#include "speech/models/model_store.h"
#include "speech/models/repository_name.h"

namespace models = speech::models;

namespace {

constexpr const char* usage =
    "usage: tuvane-models list [--json]     the installed models\n"
    "       tuvane-models add NAME          download a model from the hub (NAME: ORG/NAME)\n"
    "       tuvane-models remove NAME       remove a model from the hub cache\n"
    "       tuvane-models --help\n";

// A variable set to the empty string still yields a value, so the lookups that take this function
// can tell it from an unset one.
std::optional<std::string> environment(const std::string& name) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts.
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

int fail(const std::string& message) {
  (void)std::fprintf(stderr, "tuvane-models: %s\n", message.c_str());
  return 1;
}

int list(bool json) {
  auto installed = models::installedModels(environment, models::dataFolders(environment));
  std::string text = json ? models::modelJsonLines(installed) : models::modelTable(installed);
  (void)std::fputs(text.c_str(), stdout);
  // Text may still sit in stdio's buffer, so a full disk can first show at the flush; it then
  // becomes status 1 rather than a silent success.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// Checks that need no network come first: a bad name, unusable settings, offline mode or a missing
// cache folder each end the run before libcurl starts. Later failures travel back as text, which
// fail prints and turns into status 1.
int add(const std::string& name) {
  if (!models::validRepositoryName(name)) {
    return fail("refusing \"" + name + "\": not a repository name (ORG/NAME)");
  }
  models::SettingsResult settings = models::hubSettings(environment);
  if (!settings.settings) return fail(settings.error);
  if (settings.settings->offline) return fail("HF_HUB_OFFLINE is set: nothing is downloaded");
  std::filesystem::path cache = models::hubCacheFolder(environment);
  if (cache.empty()) return fail("no hub cache folder: set HF_HUB_CACHE, HF_HOME or HOME");
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return fail("libcurl did not start");
  std::string error;
  {
    // The inner block destroys the client before curl_global_cleanup, which libcurl allows only
    // once its handles are released; the error is declared outside so that it survives.
    models::HubClient hub(*settings.settings);
    error = models::addModel(hub, cache, name, stderr);
  }
  curl_global_cleanup();
  if (!error.empty()) return fail(error);
  // A finished transfer does not prove the model usable, so the cache is scanned afterwards and
  // success is reported only when the scan lists this exact name.
  for (const models::InstalledModel& model : models::hubCacheModels(cache)) {
    if (model.name == name) {
      std::printf("installed %s (%s) in %s\n", name.c_str(),
                  models::readableSize(model.sizeBytes).c_str(), model.folder.c_str());
      return 0;
    }
  }
  return fail(name + ": downloaded, but its files do not make a Whisper model tuvane can use");
}

int remove(const std::string& name) {
  models::RemovalResult result = models::removeModel(models::hubCacheFolder(environment),
                                                     models::dataFolders(environment), name);
  if (!result.error.empty()) return fail(result.error);
  std::printf("%s\n", result.message.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    (void)std::fputs(usage, stdout);
    return 0;
  }
  if (!args.empty() && args[0] == "list" && args.size() <= 2) {
    // With another second word neither return is taken: "list --xml" falls through to the usage
    // text on stderr and status 2, which sets a mistyped command apart from the status 1 of a
    // failed one.
    if (args.size() == 1) return list(false);
    if (args[1] == "--json") return list(true);
  }
  if (args.size() == 2 && args[0] == "add") return add(args[1]);
  if (args.size() == 2 && args[0] == "remove") return remove(args[1]);
  (void)std::fputs(usage, stderr);
  return 2;
}

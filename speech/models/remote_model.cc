/*
 * Turns a repository name into a RemoteModel pinned to one commit, or into one line of error text.
 * remoteModel asks the hub's API what main points to, neededNames checks and filters the file list
 * in that answer, and describeFile then sends a HEAD request for each file to learn its hash and
 * size. The steps must run in this order, since the file requests use the commit and names found
 * before. The first failure ends the work, and the files gathered so far are dropped.
 */
#include "speech/models/remote_model.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "speech/models/file_digest.h"
#include "speech/models/repository_name.h"

using nlohmann::json;

namespace speech::models {
namespace {

// What every model needs; a revision without one of them cannot be used.
const std::vector<std::string> requiredFiles = {"config.json", "generation_config.json",
                                                "vocab.json", "model.safetensors"};

// The ETag without its quotes and weak marker.
std::string plainEtag(std::string tag) {
  // W/"abc" loses the marker, then the quotes, and becomes abc; a tag with only one quote keeps it
  // and is left for checkableEtag to judge.
  if (tag.starts_with("W/")) tag.erase(0, 2);
  if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"')
    tag = tag.substr(1, tag.size() - 2);
  return tag;
}

std::optional<std::uint64_t> number(const std::string& text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits must fill the whole text: "12" gives 12, while "", "-1", "12a" and a value beyond
  // 64 bits give none.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string header(const HttpReply& reply, const std::string& name) {
  auto found = reply.headers.find(name);
  return found == reply.headers.end() ? std::string() : found->second;
}

// The hash and size of one file: the hub names them on its answer to HEAD,
// which for an LFS file is a redirect carrying X-Linked-Etag and -Size.
RemoteResult describeFile(HubClient& hub, const std::string& repository,
                          const std::string& revision, RemoteModel& model,
                          const std::string& name) {
  // Asking by commit rather than by main keeps the files consistent if the branch moves meanwhile.
  HttpReply reply = hub.head("/" + repository + "/resolve/" + revision + "/" + name);
  // A renamed repository answers with a redirect within the hub: followed
  // once. A redirect to a content server carries the hash itself.
  std::string location = header(reply, "location");
  // "//host/x" also starts with a slash but names another host, so it does not count as within the
  // hub.
  bool withinHub =
      location.starts_with("/") && !location.starts_with("//") && urlPath(location) == location;
  if (reply.status >= 300 && reply.status < 400 && header(reply, "x-linked-etag").empty() &&
      withinHub) {
    reply = hub.head(location);
  }
  // Statuses 300 to 399 pass, because a redirect to a content server is itself the answer wanted
  // here and is not followed.
  if (reply.status < 200 || reply.status >= 400) {
    return {std::nullopt, replyError(reply, hub.settings().endpoint, repository + ": " + name)};
  }
  std::string linkedEtag = header(reply, "x-linked-etag");
  std::string etag = plainEtag(linkedEtag.empty() ? header(reply, "etag") : linkedEtag);
  std::string linkedSize = header(reply, "x-linked-size");
  // The linked size wins because on a redirect content-length describes the redirect's own body,
  // not the file.
  auto size = number(linkedSize.empty() ? header(reply, "content-length") : linkedSize);
  if (!checkableEtag(etag)) {
    return {std::nullopt, repository + ": " + name + ": the hub gave no hash to check it by"};
  }
  if (!size) return {std::nullopt, repository + ": " + name + ": the hub gave no size"};
  model.files.push_back({name, etag, *size});
  return {};
}

// The needed files of the hub's listing, sorted, into `names`; the error
// when a name would leave the model's folder or a needed file is missing.
std::string neededNames(const json& answer, const std::string& repository,
                        std::vector<std::string>& names) {
  for (const json& sibling : answer.value("siblings", json::array())) {
    // An entry that is no object or has no rfilename becomes an empty name, which safeFileName
    // refuses, so one such entry rejects the whole listing.
    std::string name = sibling.is_object() ? sibling.value("rfilename", "") : "";
    if (!safeFileName(name)) {
      std::string refusal = repository + ": refusing the file name \"";
      refusal += name;
      refusal += "\" from the hub: it would leave the model's folder";
      return refusal;
    }
    // Filtering comes after the name check, so an unsafe name is refused even when its file would
    // not be needed.
    if (neededFile(name)) names.push_back(name);
  }
  auto has = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const std::string& required : requiredFiles) {
    if (!has(required)) {
      std::string refusal = repository + ": not a model tuvane can use: it has no ";
      refusal += required;
      return refusal;
    }
  }
  if (!has("added_tokens.json") && !has("tokenizer.json")) {
    return repository + ": not a model tuvane can use: it has no tokenizer";
  }
  std::sort(names.begin(), names.end());
  return {};
}

}  // namespace

bool neededFile(const std::string& name) {
  if (name.find('/') != std::string::npos) return false;
  return name == "model.safetensors" || name.ends_with(".json") || name.ends_with(".txt");
}

std::string replyError(const HttpReply& reply, const std::string& endpoint,
                       const std::string& what) {
  // A transport error is judged first, since without a complete answer the status tells the user
  // little.
  if (!reply.transportError.empty()) {
    if (reply.unreachable) return "cannot reach " + endpoint + ": " + reply.transportError;
    return what + ": " + endpoint + ": " + reply.transportError;
  }
  if (reply.status == 401 || reply.status == 404) {
    return what + ": no such model or file on " + endpoint + " (" + std::to_string(reply.status) +
           ")";
  }
  if (reply.status == 403) return what + ": " + endpoint + " does not serve it (403)";
  return what + ": " + endpoint + " answered HTTP " + std::to_string(reply.status);
}

RemoteResult remoteModel(HubClient& hub, const std::string& repository) {
  HttpReply reply = hub.get("/api/models/" + repository + "/revision/main");
  if (reply.status != 200) {
    return {std::nullopt, replyError(reply, hub.settings().endpoint, repository)};
  }
  // With exceptions turned off, malformed JSON yields a discarded value, which is not an object
  // and so ends in the error below.
  json answer = json::parse(reply.body, nullptr, false);
  if (!answer.is_object() || !answer.contains("sha") || !answer["sha"].is_string()) {
    return {std::nullopt, repository + ": the hub's answer is not a model's description"};
  }
  RemoteModel model;
  model.revision = answer["sha"].get<std::string>();
  // The length test is needed besides checkableEtag, which also has to accept the longer SHA-256
  // of LFS files.
  if (model.revision.size() != 40 || !checkableEtag(model.revision)) {
    return {std::nullopt, repository + ": the hub named a revision that is not a commit hash"};
  }
  std::vector<std::string> names;
  if (std::string problem = neededNames(answer, repository, names); !problem.empty()) {
    return {std::nullopt, problem};
  }
  for (const std::string& name : names) {
    RemoteResult described = describeFile(hub, repository, model.revision, model, name);
    // describeFile adds the file to the model itself and returns an empty result on success, so
    // only the error text tells the outcome.
    if (!described.error.empty()) return described;
  }
  return {std::move(model), {}};
}

}  // namespace speech::models

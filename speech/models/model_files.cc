/*
 * Decides whether a folder holds a usable Whisper model and which languages it knows.
 * checkModelFolder first checks that each needed file is there, is not empty and stays within the
 * allowed root, and only then parses the two configuration files. The first problem found ends the
 * check and is returned as text; otherwise the result has the folder's size and the languages.
 */
#include "speech/models/model_files.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

namespace fs = std::filesystem;
using nlohmann::json;

namespace speech::models {
namespace {

// Configuration files are a few kilobytes; a bigger one is not read at all.
constexpr std::uintmax_t maxConfigBytes = 4U << 20U;

// Whether `inner` lies inside `outer` (both canonical).
bool inside(const fs::path& inner, const fs::path& outer) {
  // Compares whole path components, so "/a/bc" does not lie inside "/a/b" as it would with a plain
  // string prefix. A path counts as inside itself.
  auto [end, unused] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return end == outer.end();
}

// Why `path` is not a usable file (empty when it is), and its size.
std::string fileProblem(const fs::path& path, const fs::path& linkRoot, std::uintmax_t& size) {
  std::error_code error;
  // Asks about the link itself, so a link whose target is gone passes here and is reported as
  // broken by the next step, not as missing.
  fs::file_status status = fs::symlink_status(path, error);
  if (!fs::exists(status)) return path.filename().string() + " is missing";
  fs::path target = fs::canonical(path, error);
  if (error) return path.filename().string() + " is a broken link";
  // Checked for every file, so that a linked folder cannot lead outside either.
  if (!linkRoot.empty()) {
    // The root is resolved too, because the cache may itself be reached through a link. A root
    // that cannot be resolved counts as leading outside.
    fs::path root = fs::canonical(linkRoot, error);
    if (error || !inside(target, root)) {
      return path.filename().string() + " links outside " + linkRoot.string();
    }
  }
  if (!fs::is_regular_file(path, error)) return path.filename().string() + " is not a file";
  size = fs::file_size(path, error);
  if (error || size == 0) return path.filename().string() + " is empty";
  return {};
}

std::optional<std::string> readSmallFile(const fs::path& path) {
  std::error_code error;
  if (fs::file_size(path, error) > maxConfigBytes || error) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // A file that could not be opened also shows up here, as a failed stream.
  if (!in) return std::nullopt;
  return text.str();
}

bool isWhisperConfig(const std::optional<std::string>& text) {
  if (!text) return false;
  // With exceptions off, bad JSON gives a discarded value, which is not an object. A missing
  // model_type reads as null and so differs from "whisper".
  json config = json::parse(*text, nullptr, false);
  return config.is_object() && config.value("model_type", json()) == "whisper";
}

// The sizes of the folder's files, links followed: what the model takes.
std::uintmax_t folderSize(const fs::path& folder) {
  std::uintmax_t total = 0;
  std::error_code error;
  // Subfolders are not entered. A folder that cannot be opened gives an empty iteration and so a
  // size of 0.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    std::error_code fileError;
    if (entry.is_regular_file(fileError)) {
      std::uintmax_t size = fs::file_size(entry.path(), fileError);
      if (!fileError) total += size;
    }
  }
  return total;
}

}  // namespace

std::optional<std::vector<std::string>> languagesOf(const std::string& generationConfig) {
  json config = json::parse(generationConfig, nullptr, false);
  if (!config.is_object()) return std::nullopt;
  auto ids = config.find("lang_to_id");
  // A missing is_multilingual counts as true; only an explicit false makes the model English-only
  // without a look at its language table.
  bool multilingual = config.value("is_multilingual", json(true)) != false;
  if (!multilingual || ids == config.end() || !ids->is_object()) {
    return std::vector<std::string>{"en"};
  }
  std::vector<std::pair<long long, std::string>> byId;
  for (const auto& [token, id] : ids->items()) {
    // "<|pt|>" has 6 characters, so the 2 after the opening mark are kept: "pt". The minimum of 5
    // leaves at least one character between the marks.
    if (!id.is_number_integer() || token.size() < 5 || !token.starts_with("<|") ||
        !token.ends_with("|>")) {
      continue;
    }
    byId.emplace_back(id.get<long long>(), token.substr(2, token.size() - 4));
  }
  // Sorting the pairs puts the languages in the order of their token ids, whatever the order in
  // the JSON.
  std::sort(byId.begin(), byId.end());
  std::vector<std::string> languages;
  languages.reserve(byId.size());
  for (auto& entry : byId) languages.push_back(std::move(entry.second));
  if (languages.empty()) languages.emplace_back("en");
  return languages;
}

ModelCheck checkModelFolder(const fs::path& folder, const fs::path& linkRoot) {
  std::vector<std::string> names = {"config.json", "generation_config.json", "vocab.json",
                                    "model.safetensors"};
  std::error_code error;
  // Looks at the link itself, so a broken added_tokens.json is reported as a problem instead of
  // being passed over for tokenizer.json.
  bool hasAdded = fs::exists(fs::symlink_status(folder / "added_tokens.json", error));
  names.emplace_back(hasAdded ? "added_tokens.json" : "tokenizer.json");
  for (const std::string& name : names) {
    std::uintmax_t size = 0;
    if (std::string problem = fileProblem(folder / name, linkRoot, size); !problem.empty()) {
      return {std::nullopt, problem};
    }
  }
  if (!isWhisperConfig(readSmallFile(folder / "config.json"))) {
    return {std::nullopt, "config.json is not a Whisper model's"};
  }
  std::optional<std::string> generation = readSmallFile(folder / "generation_config.json");
  std::optional<std::vector<std::string>> languages =
      generation ? languagesOf(*generation) : std::nullopt;
  if (!languages) return {std::nullopt, "generation_config.json is not JSON"};
  // The size covers every regular file directly in the folder, not just the ones checked above.
  return {ModelFiles{folderSize(folder), std::move(*languages)}, {}};
}

}  // namespace speech::models

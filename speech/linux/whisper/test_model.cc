/*
 * Locates a downloaded model on disk, loads it for the tests and turns 16-bit PCM clips into float
 * samples. testModelFolder reads the revision from a small ref file below the folder that
 * hubCacheFolder picks from the environment. tinyModel passes that folder to the loader and keeps
 * the outcome in a function-local static, so later callers share one model or one error.
 */
#include "speech/linux/whisper/test_model.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "speech/linux/whisper/tensor_ops.h"

namespace speech::whisper {

namespace {

// Unset and set to the empty string both give an empty path, so the caller moves on to its next
// choice.
std::filesystem::path fromEnvironment(const char* name) {
  // Read once per lookup, in the thread that asks; nothing here sets them.
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
  return value != nullptr && *value != '\0' ? std::filesystem::path(value)
                                            : std::filesystem::path();
}

}  // namespace

std::filesystem::path hubCacheFolder() {
  if (auto cache = fromEnvironment("HF_HUB_CACHE"); !cache.empty()) {
    return cache;
  }
  if (auto home = fromEnvironment("HF_HOME"); !home.empty()) {
    return home / "hub";
  }
  if (auto xdg = fromEnvironment("XDG_CACHE_HOME"); !xdg.empty()) {
    return xdg / "huggingface" / "hub";
  }
  return fromEnvironment("HOME") / ".cache" / "huggingface" / "hub";
}

Result<std::filesystem::path> testModelFolder(std::string_view repository) {
  std::string folderName = "models--" + std::string(repository);
  for (std::size_t slash = folderName.find('/'); slash != std::string::npos;
       slash = folderName.find('/')) {
    folderName.replace(slash, 1, "--");
  }
  const std::filesystem::path model = hubCacheFolder() / folderName;
  std::ifstream ref(model / "refs" / "main");
  std::string revision;
  // The revision becomes a path component below snapshots, so a slash or a dot in it is refused. A
  // missing ref file fails in getline and ends in the same error.
  if (!std::getline(ref, revision) || revision.empty() ||
      revision.find_first_of("/.") != std::string::npos) {
    return Error{"no " + std::string(repository) + " in the hub cache (" + model.string() +
                 "/refs/main); fetch it with: bash scripts/fetch-models.sh " +
                 std::string(repository)};
  }
  return model / "snapshots" / revision;
}

Result<const WhisperModel*> tinyModel() {
  // A failed load is kept too: later calls return the same error without trying again.
  static const Result<std::unique_ptr<WhisperModel>> loaded =
      []() -> Result<std::unique_ptr<WhisperModel>> {
    auto folder = testModelFolder("openai/whisper-tiny");
    if (const Error* error = errorOf(folder)) {
      return *error;
    }
    // Two threads, as the engine is measured, and so that suites running
    // side by side do not each take every core.
    setComputeThreads(kTestThreads);
    return loadWhisperModel(std::get<std::filesystem::path>(folder));
  }();
  if (const Error* error = errorOf(loaded)) {
    return *error;
  }
  // The static keeps ownership; callers borrow the pointer.
  return std::get<std::unique_ptr<WhisperModel>>(loaded).get();
}

int computeThreads() { return kTestThreads; }

std::vector<float> readClip(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t header = file.extension() == ".wav" ? 44 : 0;
  std::vector<float> samples;
  // An odd last byte is dropped, and a file that cannot be opened gives no samples.
  for (std::size_t i = header; i + 1 < bytes.size(); i += 2) {
    const auto low = static_cast<unsigned char>(bytes[i]);
    const auto high = static_cast<unsigned char>(bytes[i + 1]);
    // The bytes are unsigned here, so a low byte of 0x80 or more does not smear its sign over the
    // high one. Bytes 00 80 give -32768, hence -1.0.
    const auto sample = static_cast<std::int16_t>(low | (high << 8));
    samples.push_back(static_cast<float>(sample) / 32768.0F);
  }
  return samples;
}

}  // namespace speech::whisper

// The tests' models: found where the standard Hugging Face client keeps what
// it downloads, never fetched by the tests themselves.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "speech/linux/whisper/error.h"
#include "speech/linux/whisper/whisper_model.h"

namespace speech::whisper {

// The hub cache: HF_HUB_CACHE, else HF_HOME/hub, else
// XDG_CACHE_HOME/huggingface/hub, else ~/.cache/huggingface/hub.
std::filesystem::path hubCacheFolder();

// The snapshot folder of repository ("openai/whisper-tiny") that refs/main
// names: models--openai--whisper-tiny/snapshots/REVISION. When the cache
// does not hold it, the error names the command that fetches it.
Result<std::filesystem::path> testModelFolder(std::string_view repository = "openai/whisper-tiny");

// whisper-tiny from the hub cache, loaded once per process, which then
// computes on computeThreads() threads.
Result<const WhisperModel*> tinyModel();
int computeThreads();
inline constexpr int kTestThreads = 2;

// The samples of a 16 kHz mono s16le clip in [-1, 1]: raw, or a .wav file
// behind its 44-byte header.
std::vector<float> readClip(const std::filesystem::path& file);

// Debian's pocketsphinx-testdata recordings.
inline const std::filesystem::path kTestData = "/usr/share/pocketsphinx/test/data";

}  // namespace speech::whisper

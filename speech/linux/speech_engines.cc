// The speech engines compiled into tuvane-speech, each by its option
// (TUVANE_SPEECH_WHISPER, TUVANE_SPEECH_POCKETSPHINX, declared in the root CMakeLists.txt). A new
// engine is its folder, its option and one row here.
#include "speech/linux/speech_engines.h"

#include <array>

#ifdef TUVANE_SPEECH_WHISPER
#include "speech/linux/whisper_engine/whisper_decoding.h"
#include "speech/linux/whisper_engine/whisper_recognizer.h"
#endif
#ifdef TUVANE_SPEECH_POCKETSPHINX
#include "speech/linux/pocketsphinx/pocketsphinx_recognizer.h"
#include "speech/linux/pocketsphinx/sphinx_decoding.h"
#include "speech/linux/pocketsphinx/sphinx_models.h"
#endif

namespace speech::linux_backend {
namespace {

// Preferred first: Whisper wherever one of its models knows the locale's
// language, PocketSphinx (Debian's en-US model) where none is installed.
constexpr auto kEngines = std::to_array<SpeechEngine>({
#ifdef TUVANE_SPEECH_WHISPER
    {whisperEngineId, makeWhisperEngine, loadWhisperDecoding},
#endif
#ifdef TUVANE_SPEECH_POCKETSPHINX
    {sphinxEngineId, makeSphinxEngine, loadSphinxDecoding},
#endif
    // Keeps the table well-formed when no engine is compiled in.
    {nullptr, nullptr, nullptr},
});

}  // namespace

std::span<const SpeechEngine> speechEngines() {
  return std::span<const SpeechEngine>(kEngines).first(kEngines.size() - 1);
}

std::vector<DecodingEngineRow> decodingEngines() {
  std::vector<DecodingEngineRow> rows;
  for (const SpeechEngine& engine : speechEngines()) rows.push_back({engine.id, engine.load});
  return rows;
}

}  // namespace speech::linux_backend

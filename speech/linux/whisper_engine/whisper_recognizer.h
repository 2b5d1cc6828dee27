// The Whisper engine on the listener's side: the models that the model store
// finds (user folders, then the hub cache), and recognizers that decode them
// in recognizer processes.
#pragma once

#include <memory>
#include <vector>

#include "speech/linux/posix_locale.h"
#include "speech/linux/recognizer/model_reference.h"
#include "speech/linux/recognizer_engine.h"
#include "speech/models/model_store.h"
#include "speech/speech_services.h"

namespace speech::linux_backend {

// The id that the Whisper engine's model references name.
inline constexpr const char* whisperEngineId = "whisper";

// The references to hand a recognizer for `locale`: the models that know its
// language (see modelsForLanguage), preferred first, each one folder.
std::vector<ModelReference> whisperCandidates(const std::vector<models::InstalledModel>& installed,
                                              const Locale& locale);

// The locales of the installed models: each language a model knows once, as
// its bare code ("en", "fr", "zh"), in the order the models name them.
std::vector<Locale> whisperLocales(const std::vector<models::InstalledModel>& installed);

// The Whisper engine: the models installed where the environment points
// (found once, on first use), recognizers delivering through the queue that
// keep the requested locale as theirs. Its errors name Whisper.
std::unique_ptr<RecognizerEngine> makeWhisperEngine(EnvironmentLookup lookup,
                                                    std::shared_ptr<MainQueue> queue);

}  // namespace speech::linux_backend

// The table of the speech engines compiled into tuvane-speech.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "speech/linux/posix_locale.h"
#include "speech/linux/recognizer/decoding_engine.h"
#include "speech/linux/recognizer_engine.h"
#include "speech/speech_services.h"

namespace speech::linux_backend {

// One engine's two halves: the listener's (its installed models and its
// recognizers) and the recognizer process's (its loader).
struct SpeechEngine {
  const char* id;  // the engine's id, which its model references name
  std::unique_ptr<RecognizerEngine> (*makeEngine)(EnvironmentLookup lookup,
                                                  std::shared_ptr<MainQueue> queue);
  LoadDecodingEngine load;
};

// The engines compiled in, preferred first: the platform asks them in this
// order for a locale's recognizer.
std::span<const SpeechEngine> speechEngines();

// The recognizer process's rows of the same table.
std::vector<DecodingEngineRow> decodingEngines();

}  // namespace speech::linux_backend

// A Recognizer whose every task decodes in a recognizer process: what any
// engine's listener side hands its installed models to.
#pragma once

#include <memory>
#include <vector>

#include "speech/linux/recognizer/model_reference.h"
#include "speech/speech_services.h"

namespace speech::linux_backend {

// What a recognizer says when it fails, in its engine's words ("PocketSphinx:
// ..."), so that the host can tell which engine spoke.
struct EngineErrors {
  PlatformError noneLoads;  // no candidate loaded or passed its checks
  PlatformError stopped;    // the recognizer process ended mid-dictation
};

// A recognizer for `locale` over the candidates, copies of one model
// preferred first (none when there is none). Each recognition task loads
// them, each in a recognizer process of its own, while its audio is already
// coming in; the first that loads is the one that decodes (see
// loadFirstSoundModel). Where none loads, the recognition ends with
// errors.noneLoads once its audio has been taken. Results are delivered
// through the queue.
std::unique_ptr<Recognizer> makeProcessRecognizer(Locale locale,
                                                  std::vector<ModelReference> candidates,
                                                  EngineErrors errors,
                                                  std::shared_ptr<MainQueue> queue);

}  // namespace speech::linux_backend

// The PocketSphinx engine on the listener's side: its installed models, and
// recognizers that decode them in recognizer processes.
#pragma once

#include <memory>
#include <vector>

#include "speech/linux/pocketsphinx/sphinx_models.h"
#include "speech/linux/posix_locale.h"
#include "speech/linux/recognizer_engine.h"
#include "speech/speech_services.h"

namespace speech::linux_backend {

// A recognizer for the candidates, copies of one model's locale, preferred
// first (none when there is none); see makeProcessRecognizer. Its errors
// name PocketSphinx.
std::unique_ptr<Recognizer> makeSphinxRecognizer(const std::vector<SphinxModel>& candidates,
                                                 std::shared_ptr<MainQueue> queue);

// The PocketSphinx engine: the models installed in the data folders that the
// environment names (found once, on first use), recognizers delivering
// through the queue.
std::unique_ptr<RecognizerEngine> makeSphinxEngine(EnvironmentLookup lookup,
                                                   std::shared_ptr<MainQueue> queue);

}  // namespace speech::linux_backend

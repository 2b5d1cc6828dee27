// Speech recognizers over PocketSphinx, one per installed model.
#pragma once

#include <memory>
#include <vector>

#include "speech/linux/sphinx_models.h"
#include "speech/speech_services.h"

namespace speech::linux_backend {

// A recognizer for the candidates, copies of one model's locale, preferred
// first (none when there is none). It starts vetting and loading them at
// once, on a thread of its own, so that the microphone starts meanwhile; the
// first that loads is used (see loadFirstSoundModel). Where none loads, the
// recognition ends with an error once its audio has been taken. Results are
// delivered through the queue.
std::unique_ptr<Recognizer> makeSphinxRecognizer(std::vector<SphinxModel> candidates,
                                                 std::shared_ptr<MainQueue> queue);

// A request that this backend's recognizers accept.
std::shared_ptr<RecognitionRequest> makeSphinxRequest();

}  // namespace speech::linux_backend

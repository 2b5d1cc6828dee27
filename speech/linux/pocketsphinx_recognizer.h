// Speech recognizers over PocketSphinx, one per installed model.
#pragma once

#include <memory>

#include "speech/linux/sphinx_models.h"
#include "speech/speech_services.h"

namespace speech::linux_backend {

// A recognizer for the model; it starts loading the decoder at once, on a
// thread of its own, so that the microphone can start while the model loads.
// Results are delivered through the queue.
std::unique_ptr<Recognizer> makeSphinxRecognizer(SphinxModel model,
                                                 std::shared_ptr<MainQueue> queue);

// A request that this backend's recognizers accept.
std::shared_ptr<RecognitionRequest> makeSphinxRequest();

}  // namespace speech::linux_backend

// The PocketSphinx engine in the recognizer process: its row's loader.
#pragma once

#include <memory>
#include <variant>

#include "speech/linux/recognizer/decoding_engine.h"

namespace speech::linux_backend {

// Loads the referenced model into a decoder and checks that its dictionary
// pronounces its words (see SphinxDecoder::pronouncesItsWords); the engine
// then decodes with SphinxTranscription and reports each utterance's words
// formatted as `style` asks (formatUtterance).
std::variant<std::unique_ptr<DecodingEngine>, PlatformError> loadSphinxDecoding(
    const ModelReference& model, TextStyle style, TranscriptSink& sink);

}  // namespace speech::linux_backend

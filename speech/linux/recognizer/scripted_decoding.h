// For tests: a tiny engine that turns audio into scripted words, so that the
// recognizer process and the listener's side of it are tested without a real
// engine.
//
// Its model is one script file of lines:
//   rate HZ             the sample rate it asks for (default 16000)
//   word WORD           the next word it will hear (one line per word)
//   load fail REASON    the load fails with this reason
//   load crash          the load crashes the process (SIGABRT)
//   load exit           the load exits the process, as some libraries do
//   probe network       the load fails if a network socket opens
//   crash at end        the process crashes when the audio ends
// Each burst of loud audio (above a quarter of full scale) is the next word;
// a third of a second of quiet after a word ends the utterance.
#pragma once

#include <memory>
#include <variant>

#include "speech/linux/recognizer/decoding_engine.h"

namespace speech::linux_backend {

// The engine's id in the tests' engine tables.
inline constexpr const char* scriptedEngineId = "scripted";

std::variant<std::unique_ptr<DecodingEngine>, PlatformError> loadScriptedDecoding(
    const ModelReference& model, TextStyle style, TranscriptSink& sink);

}  // namespace speech::linux_backend

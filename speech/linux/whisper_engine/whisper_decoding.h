// The Whisper engine in the recognizer process: its row's loader.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "speech/linux/recognizer/decoding_engine.h"

namespace speech::linux_backend {

// Loads the referenced model folder with every check of loadWhisperModel,
// and checks that the model knows the reference's language (an English-only
// model knows only English); the engine then transcribes 16 kHz audio with
// WhisperTranscription and reports each utterance as the model writes it,
// its punctuation dropped when `style` asks for none. Errors begin
// "Whisper: ".
std::variant<std::unique_ptr<DecodingEngine>, PlatformError> loadWhisperDecoding(
    const ModelReference& model, TextStyle style, TranscriptSink& sink);

// The text as a line shows it: no space at either end and, unless
// `punctuate`, no sentence punctuation (. , ! ? ; : and their full-width
// forms) ending a word; empty when it has no word at all (" ." or "?").
std::string shownText(const std::string& text, bool punctuate);

}  // namespace speech::linux_backend

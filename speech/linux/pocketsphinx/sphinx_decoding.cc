/*
 * Puts one PocketSphinx decoder behind the DecodingEngine interface. The loader turns a model
 * reference into files, loads a decoder from them, refuses it if its dictionary falls short, and
 * hands it to the engine object. Audio then goes from feed into the transcription, whose two
 * callbacks format the words and pass them to the sink.
 */
#include "speech/linux/pocketsphinx/sphinx_decoding.h"

#include <utility>

#include "speech/linux/pocketsphinx/sphinx_decoder.h"
#include "speech/linux/pocketsphinx/sphinx_models.h"
#include "speech/linux/pocketsphinx/sphinx_transcription.h"
#include "speech/linux/pocketsphinx/transcript_format.h"

namespace speech::linux_backend {
namespace {

class SphinxDecoding final : public DecodingEngine {
 public:
  // The callbacks copy the style but hold the sink by reference, so the sink must outlive this
  // engine.
  SphinxDecoding(std::unique_ptr<SphinxDecoder> decoder, TextStyle style, TranscriptSink& sink)
      : decoder_(std::move(decoder)),
        transcription_(*decoder_,
                       {.utterance =
                            [style, &sink](const std::string& words) {
                              sink.utterance(formatUtterance(words, style.punctuate, true));
                            },
                        .hypothesis =
                            [style, &sink](const std::string& words) {
                              sink.hypothesis(formatUtterance(words, style.punctuate, false));
                            }}) {}

  [[nodiscard]] double sampleRate() const override { return decoder_->sampleRate(); }

  std::optional<PlatformError> feed(std::span<const std::int16_t> samples) override {
    if (auto error = start()) return error;
    return transcription_.feed(samples);
  }

  std::optional<PlatformError> finish() override {
    // A run may end before any audio came; starting here means the transcription is started before
    // it is finished.
    if (auto error = start()) return error;
    return transcription_.finish();
  }

 private:
  // The first utterance starts with the first audio, after the listener has
  // heard that the model loaded.
  std::optional<PlatformError> start() {
    if (started_) return std::nullopt;
    started_ = true;
    return transcription_.start();
  }

  // Declared before transcription_, which is built on *decoder_: members are destroyed in reverse
  // order, so the decoder outlives its user.
  std::unique_ptr<SphinxDecoder> decoder_;
  SphinxTranscription transcription_;
  bool started_ = false;
};

}  // namespace

std::variant<std::unique_ptr<DecodingEngine>, PlatformError> loadSphinxDecoding(
    const ModelReference& model, TextStyle style, TranscriptSink& sink) {
  const std::optional<SphinxModel> files = sphinxModelOf(model);
  if (!files) return PlatformError{"PocketSphinx: a model is three files"};
  auto loaded = SphinxDecoder::load(*files);
  if (auto* error = std::get_if<PlatformError>(&loaded)) return std::move(*error);
  auto decoder = std::move(std::get<std::unique_ptr<SphinxDecoder>>(loaded));
  // Can only be asked of a loaded decoder, as it looks the words up there. With 1000 words in the
  // language model, 501 must have a spoken pronunciation.
  if (!decoder->pronouncesItsWords()) {
    return PlatformError{"PocketSphinx: the dictionary pronounces too few of the model's words"};
  }
  return std::make_unique<SphinxDecoding>(std::move(decoder), style, sink);
}

}  // namespace speech::linux_backend

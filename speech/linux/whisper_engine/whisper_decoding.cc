#include "speech/linux/whisper_engine/whisper_decoding.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string_view>
#include <utility>

#include "speech/linux/whisper/decoding.h"
#include "speech/linux/whisper/tensor_ops.h"
#include "speech/linux/whisper/whisper_model.h"
#include "speech/linux/whisper/whisper_transcription.h"
#include "speech/linux/whisper_engine/whisper_languages.h"

namespace speech::linux_backend {
namespace {

namespace whisper = speech::whisper;

PlatformError whisperError(const std::string& message) {
  return PlatformError{"Whisper: " + message};
}

class WhisperDecoding final : public DecodingEngine {
 public:
  WhisperDecoding(std::unique_ptr<whisper::WhisperModel> model,
                  whisper::TranscriptionOptions options, TextStyle style, TranscriptSink& sink)
      : model_(std::move(model)),
        transcription_(
            *model_, std::move(options),
            [style, &sink](const std::string& text) {
              sink.hypothesis(shownText(text, style.punctuate));
            },
            [style, &sink](const std::string& text) {
              sink.utterance(shownText(text, style.punctuate));
            },
            [this](const std::string& message) {
              if (!error_) error_ = whisperError(message);
            }) {}

  [[nodiscard]] double sampleRate() const override { return 16000.0; }

  std::optional<PlatformError> feed(std::span<const std::int16_t> samples) override {
    transcription_.feed(samples);
    return error_;
  }

  std::optional<PlatformError> finish() override {
    transcription_.finish();
    return error_;
  }

 private:
  std::unique_ptr<whisper::WhisperModel> model_;  // outlives transcription_
  whisper::WhisperTranscription transcription_;
  std::optional<PlatformError> error_;
};

// Sentence punctuation that Whisper writes after a word, ASCII and
// full-width (Chinese and Japanese text).
constexpr std::array<std::string_view, 12> kPunctuation = {".",  ",",  "!",  "?",  ";",  ":",
                                                           "。", "，", "！", "？", "；", "："};

std::string withoutPunctuation(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    bool dropped = false;
    for (std::string_view mark : kPunctuation) {
      if (!text.starts_with(mark)) continue;
      const std::string_view rest = text.substr(mark.size());
      // Only where a word ends, so that "3.5" and "e.g" inside a word stay.
      if (rest.empty() || rest.front() == ' ' || mark.size() > 1) {
        text = rest;
        dropped = true;
        break;
      }
    }
    if (dropped) continue;
    out.push_back(text.front());
    text.remove_prefix(1);
  }
  return out;
}

// Whether the text has a word: something left once punctuation and spaces
// are gone. Noise now and then decodes to a lone "." (steady pink noise on
// PipeWire did), which is no words.
bool hasWords(const std::string& text) {
  const std::string bare = withoutPunctuation(text);
  return std::any_of(bare.begin(), bare.end(),
                     [](unsigned char c) { return c >= 0x80 || std::isalnum(c) != 0; });
}

// The network's threads: the cores this process may run on, at most eight.
// Past eight a 5 s utterance with whisper-base decodes hardly faster (0.95 s
// on 15 threads, 1.03 s on 8) for 70% more processor time, which a
// desktop's other work, or a second recognizer, then lacks.
int computeThreads() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  const int available = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
  return std::clamp(available, 1, 8);
}

}  // namespace

std::string shownText(const std::string& text, bool punctuate) {
  if (!hasWords(text)) return {};
  std::string shown = punctuate ? text : withoutPunctuation(text);
  const std::size_t first = shown.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return shown.substr(first, shown.find_last_not_of(' ') - first + 1);
}

std::variant<std::unique_ptr<DecodingEngine>, PlatformError> loadWhisperDecoding(
    const ModelReference& model, TextStyle style, TranscriptSink& sink) {
  if (model.files.size() != 1) return whisperError("a model is one folder");
  auto loaded = whisper::loadWhisperModel(model.files.front());
  if (const whisper::Error* error = whisper::errorOf(loaded)) return whisperError(error->message);
  auto whisperModel = std::move(std::get<std::unique_ptr<whisper::WhisperModel>>(loaded));
  whisper::setComputeThreads(computeThreads());

  whisper::TranscriptionOptions options;
  if (whisperModel->generation.isMultilingual) {
    options.languageToken = languageToken(model.language);
  } else if (model.language != "en") {
    return whisperError("an English-only model cannot decode " + model.language);
  }
  // The prompt is built here once so that a language the model lacks fails
  // the load, and the next model is tried.
  auto prompt = whisper::decodingPrompt(*whisperModel, options.languageToken);
  if (const whisper::Error* error = whisper::errorOf(prompt)) return whisperError(error->message);
  return std::make_unique<WhisperDecoding>(std::move(whisperModel), std::move(options), style,
                                           sink);
}

}  // namespace speech::linux_backend

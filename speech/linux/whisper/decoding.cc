#include "speech/linux/whisper/decoding.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>

#include "speech/linux/whisper/decoder.h"
#include "speech/linux/whisper/encoder.h"
#include "speech/linux/whisper/log_mel.h"

namespace speech::whisper {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The level of each 20 ms of the audio, in dB of full scale.
std::vector<float> frameLevels(std::span<const float> samples) {
  constexpr std::size_t kFrame = kSampleRate / 50;
  std::vector<float> levels;
  for (std::size_t start = 0; start + kFrame <= samples.size(); start += kFrame) {
    double energy = 1e-12;
    for (const float sample : samples.subspan(start, kFrame)) {
      energy += static_cast<double>(sample) * sample;
    }
    levels.push_back(static_cast<float>(10.0 * std::log10(energy / kFrame)));
  }
  return levels;
}

// True when too little of the audio stands out to hold a word: speech rises
// and falls with its syllables, so a frame counts when it is louder than the
// silence level and `riseDb` over the quietest tenth of the window. Silence,
// steady noise or hum and a click never reach the minimum.
bool holdsNoSpeech(std::span<const float> samples, const DecodingOptions& options) {
  std::vector<float> levels = frameLevels(samples);
  // The floor is the room's: the digital silence before a stream starts or
  // in a dropout would make steady noise after it look like speech rising.
  std::vector<float> sorted;
  std::copy_if(levels.begin(), levels.end(), std::back_inserter(sorted),
               [](float level) { return level > kDropoutDb; });
  if (sorted.empty()) {
    return true;
  }
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 10),
                   sorted.end());
  const float floor = sorted[sorted.size() / 10];
  const float threshold = std::max(floor + options.speechRiseDb, options.silenceDb);
  const auto loud =
      std::count_if(levels.begin(), levels.end(), [&](float level) { return level >= threshold; });
  return static_cast<float>(loud) / 50.0F < options.minSpeechSeconds;
}

// The ids never sampled: generation_config's suppress_tokens and every
// special or timestamp id but the end; at the first step also
// begin_suppress_tokens (a leading space, the end itself).
struct Suppression {
  std::vector<int> always;
  std::vector<int> atBegin;
};

Suppression suppressionOf(const WhisperModel& model) {
  Suppression suppression{model.generation.suppressTokens, model.generation.beginSuppressTokens};
  for (int id = 0; id < model.config.vocabSize; ++id) {
    if (model.tokenizer.isSpecial(id) && id != model.generation.eosTokenId) {
      suppression.always.push_back(id);
    }
  }
  return suppression;
}

// The largest logit after suppression. A suppressed logit is the lowest
// finite float, not -inf: logSoftmaxAt assumes finite values.
int greedyPick(std::span<float> logits, const Suppression& suppression, bool first) {
  constexpr float kNever = std::numeric_limits<float>::lowest();
  for (const int id : suppression.always) {
    logits[id] = kNever;
  }
  if (first) {
    for (const int id : suppression.atBegin) {
      logits[id] = kNever;
    }
  }
  return static_cast<int>(std::max_element(logits.begin(), logits.end()) - logits.begin());
}

struct Search {
  std::vector<int> tokens;
  double sumLogProbability = 0.0;
  float noSpeechProbability = 0.0F;
  bool loopCut = false;
};

float noSpeechProbability(const WhisperModel& model, std::span<const float> startLogits) {
  std::optional<int> id = model.tokenizer.specialId("<|nocaptions|>");
  if (!id) {
    id = model.tokenizer.specialId("<|nospeech|>");
  }
  return id ? std::exp(logSoftmaxAt(startLogits, *id)) : 0.0F;
}

// Greedy search from the prompt to the end token, the token cap or a loop.
// `startRow` is the prompt's start-of-transcript token, where the model says
// whether it hears speech at all.
Search greedySearch(const WhisperModel& model, const EncoderOutput& audio,
                    std::span<const int> prompt, std::size_t startRow,
                    const DecodingOptions& options) {
  const auto vocab = static_cast<std::size_t>(model.config.vocabSize);
  const Suppression suppression = suppressionOf(model);
  DecoderState state = startDecoder(model.weights, model.config, audio);
  std::vector<float> logits = decodeTokens(model.weights, model.config, prompt, state);
  Search search;
  search.noSpeechProbability =
      noSpeechProbability(model, std::span(logits).subspan(startRow * vocab, vocab));
  std::span<float> last = std::span(logits).last(vocab);
  const int cap = std::min(options.maxTokens,
                           model.config.maxTargetPositions - static_cast<int>(prompt.size()));
  for (int step = 0; step < cap; ++step) {
    const int token = greedyPick(last, suppression, step == 0);
    search.sumLogProbability += logSoftmaxAt(last, token);
    if (token == model.generation.eosTokenId) {
      break;
    }
    search.tokens.push_back(token);
    const std::size_t keep = loopFreeLength(search.tokens, options.loopRepeats);
    if (keep < search.tokens.size()) {
      search.tokens.resize(keep);
      search.loopCut = true;
      break;
    }
    const int next[] = {token};
    logits = decodeTokens(model.weights, model.config, next, state);
    last = std::span(logits);
  }
  return search;
}

// The model's own doubt (no speech, with little confidence in its tokens),
// or text that repeats itself where no loop could be cut.
bool guardsFindNoText(const Transcript& transcript, const DecodingOptions& options) {
  const bool noSpeech = transcript.noSpeechProbability > options.noSpeechThreshold &&
                        transcript.averageLogProbability < options.noSpeechLogProbThreshold;
  const bool repetitive =
      !transcript.loopCut && transcript.compressionRatio > options.compressionRatioThreshold;
  return noSpeech || repetitive;
}

// The encoder states to compute: the whole window, or the audio's 20 ms
// frames and the padding, rounded up to a multiple of 16 frames.
int encoderFrames(std::size_t samples, const DecodingOptions& options) {
  if (options.shortWindowPadSeconds < 0.0F) {
    return 0;
  }
  constexpr std::size_t kSamplesPerState = kSampleRate / 50;
  const auto audio = static_cast<int>((samples + kSamplesPerState - 1) / kSamplesPerState);
  const auto pad = static_cast<int>(std::ceil(options.shortWindowPadSeconds * 50.0F));
  return (audio + pad + 15) / 16 * 16;
}

// <|startofprev|> and the context's last tokens before the prompt; the
// prompt alone without a context, or with a model that has no such token.
// Half the decoder's positions at most go to the context, as the model was
// trained, so that the text has the rest.
std::vector<int> contextPrompt(const WhisperModel& model, std::span<const int> context,
                               const std::vector<int>& prompt) {
  const std::optional<int> previous = model.tokenizer.specialId("<|startofprev|>");
  if (context.empty() || !previous) {
    return prompt;
  }
  const auto most = static_cast<std::size_t>(model.config.maxTargetPositions / 2 - 1);
  const std::span<const int> kept = context.last(std::min(context.size(), most));
  std::vector<int> out{*previous};
  out.insert(out.end(), kept.begin(), kept.end());
  out.insert(out.end(), prompt.begin(), prompt.end());
  return out;
}

}  // namespace

Result<std::vector<int>> decodingPrompt(const WhisperModel& model,
                                        std::optional<std::string_view> languageToken) {
  const GenerationConfig& generation = model.generation;
  if (!generation.isMultilingual) {
    if (languageToken && *languageToken != "<|en|>") {
      return Error{"an English-only model cannot transcribe " + std::string(*languageToken)};
    }
    return std::vector<int>{generation.decoderStartTokenId, generation.noTimestampsTokenId};
  }
  if (!languageToken) {
    return Error{"a multilingual model needs a language token"};
  }
  const auto language = generation.langToId.find(std::string(*languageToken));
  if (language == generation.langToId.end()) {
    return Error{"the model has no language " + std::string(*languageToken)};
  }
  const auto task = generation.taskToId.find("transcribe");
  if (task == generation.taskToId.end()) {
    return Error{"generation_config.json has no transcribe task"};
  }
  return std::vector<int>{generation.decoderStartTokenId, language->second, task->second,
                          generation.noTimestampsTokenId};
}

Result<Transcript> transcribe(const WhisperModel& model, std::span<const float> samples16k,
                              std::optional<std::string_view> languageToken,
                              const DecodingOptions& options, std::span<const int> context) {
  if (samples16k.size() > static_cast<std::size_t>(kWindowSamples)) {
    return Error{"more than 30 s of audio in one window"};
  }
  auto prompt = decodingPrompt(model, languageToken);
  if (const Error* error = errorOf(prompt)) {
    return *error;
  }
  Transcript transcript;
  if (holdsNoSpeech(samples16k, options)) {
    transcript.noSpeechProbability = 1.0F;
    transcript.silent = true;
    return transcript;
  }
  const Clock::time_point start = Clock::now();
  const std::vector<float> mel = logMelSpectrogram(samples16k, model.config.numMelBins);
  const EncoderOutput audio =
      encode(model.weights, model.config, mel, encoderFrames(samples16k.size(), options));
  transcript.encoderSeconds = secondsSince(start);
  transcript.encoderFrames = audio.frames;

  const Clock::time_point decoding = Clock::now();
  const std::vector<int>& plain = std::get<std::vector<int>>(prompt);
  const std::vector<int> withContext = contextPrompt(model, context, plain);
  // A loop's phrase may start inside a character: the text our cut leaves
  // ends before it, never in half of it.
  auto textOf = [&model](const Search& found) {
    return found.loopCut ? model.tokenizer.decodeWhole(found.tokens)
                         : model.tokenizer.decode(found.tokens);
  };
  Search search =
      greedySearch(model, audio, withContext, withContext.size() - plain.size(), options);
  std::string text = textOf(search);
  if (withContext.size() > plain.size() &&
      (search.loopCut || compressionRatio(text) > options.compressionRatioThreshold)) {
    // The earlier text set the model repeating itself: this audio alone.
    search = greedySearch(model, audio, plain, 0, options);
    text = textOf(search);
    transcript.contextDropped = true;
  }
  transcript.decoderSeconds = secondsSince(decoding);
  transcript.noSpeechProbability = search.noSpeechProbability;
  transcript.averageLogProbability =
      static_cast<float>(search.sumLogProbability / static_cast<double>(search.tokens.size() + 1));
  transcript.loopCut = search.loopCut;
  transcript.compressionRatio = compressionRatio(text);
  transcript.silent = guardsFindNoText(transcript, options);
  if (!transcript.silent) {
    transcript.text = text;
    transcript.tokens = std::move(search.tokens);
  }
  return transcript;
}

std::size_t loopFreeLength(std::span<const int> tokens, int repeats) {
  const std::size_t size = tokens.size();
  const auto times = static_cast<std::size_t>(std::max(repeats, 2));
  for (std::size_t period = 1; period * times <= size; ++period) {
    auto same = [&](std::size_t back) {
      // The period ending `back` periods before the end equals the last one.
      return std::equal(tokens.end() - static_cast<std::ptrdiff_t>(period), tokens.end(),
                        tokens.end() - static_cast<std::ptrdiff_t>((back + 1) * period));
    };
    std::size_t count = 1;
    while ((count + 1) * period <= size && same(count)) {
      ++count;
    }
    if (count >= times) {
      return size - (count - 1) * period;
    }
  }
  return size;
}

float compressionRatio(std::string_view text) {
  if (text.empty()) {
    return 0.0F;
  }
  uLongf packedSize = compressBound(text.size());
  std::vector<Bytef> packed(packedSize);
  if (compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()),
               text.size()) != Z_OK) {
    return 0.0F;
  }
  return static_cast<float>(text.size()) / static_cast<float>(packedSize);
}

}  // namespace speech::whisper

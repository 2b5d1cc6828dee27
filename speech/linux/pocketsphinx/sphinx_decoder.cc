#include "speech/linux/pocketsphinx/sphinx_decoder.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/ngram_model.h>

#include <algorithm>
#include <string_view>
#include <type_traits>

#include "speech/linux/pocketsphinx/transcript_format.h"

namespace speech::linux_backend {
namespace {

PlatformError decoderError(const std::string& what) { return {"PocketSphinx: " + what}; }

// The host reads standard output and standard error belongs to nobody: the
// decoder's chatter about its configuration must reach neither.
void silenceDecoderLog() { err_set_logfp(nullptr); }

}  // namespace

std::variant<std::unique_ptr<SphinxDecoder>, PlatformError> SphinxDecoder::load(
    const SphinxModel& model) {
  silenceDecoderLog();
  const std::string hmm = model.acousticModel.string();
  const std::string lm = model.languageModel.string();
  const std::string dict = model.dictionary.string();
  // The decoder's three passes, as it runs by default: the fast tree search
  // gives the words while an utterance goes on, and the flat-lexicon and
  // best-path passes rework it once it ends, which is what makes its words
  // final. Utterances end at pauses, so a stop leaves only the last one for
  // them to rework.
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(),
                                 "-dict", dict.c_str(), nullptr);
  if (config == nullptr) return decoderError("the settings for " + hmm + " were refused");
  ps_decoder_t* decoder = ps_init(config);
  silenceDecoderLog();
  if (decoder == nullptr) {
    cmd_ln_free_r(config);
    return decoderError("the model in " + hmm + " could not be loaded");
  }
  return std::unique_ptr<SphinxDecoder>(new SphinxDecoder(decoder, config));
}

SphinxDecoder::SphinxDecoder(ps_decoder_t* decoder, cmd_ln_t* config)
    : decoder_(decoder), config_(config) {}

SphinxDecoder::~SphinxDecoder() {
  ps_free(decoder_);
  cmd_ln_free_r(config_);
}

namespace {

// A pronunciation of speech, as against the noise dictionary's fillers (the
// sentence markers and silence are "SIL", noises "+NSN+" and the like),
// which every model has whatever its dictionary holds.
bool spokenPronunciation(std::string_view phones) {
  for (std::size_t start = 0; start < phones.size();) {
    std::size_t end = std::min(phones.find(' ', start), phones.size());
    std::string_view phone = phones.substr(start, end - start);
    if (!phone.empty() && phone != "SIL" && phone.front() != '+') return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool SphinxDecoder::pronouncesItsWords() const {
  // The search that -lm sets up is named "_default". (ps_get_search would
  // say so too, but it leaks the hash iterator it finds the name with.)
  ngram_model_t* model = ps_get_lm(decoder_, "_default");
  if (model == nullptr) return false;
  const uint32 words = ngram_model_get_counts(model)[0];
  // Decided as soon as the count can no longer miss or reach half.
  const uint32 needed = words / 2 + 1;
  uint32 spoken = 0;
  for (uint32 id = 0; id < words && spoken < needed && spoken + (words - id) >= needed; ++id) {
    const char* word = ngram_word(model, static_cast<int32>(id));
    if (word == nullptr) continue;
    char* pronunciation = ps_lookup_word(decoder_, word);
    if (pronunciation == nullptr) continue;
    if (spokenPronunciation(pronunciation)) ++spoken;
    ckd_free(pronunciation);
  }
  return spoken >= needed;
}

double SphinxDecoder::sampleRate() const { return cmd_ln_float32_r(config_, "-samprate"); }

namespace {

static_assert(std::is_same_v<mfcc_t, float>, "PocketSphinx built for floating point");

cmn_t* cepstralMean(ps_decoder_t* decoder) { return ps_get_feat(decoder)->cmn_struct; }

}  // namespace

std::optional<PlatformError> SphinxDecoder::startUtterance() {
  meanAtStart_.resize(static_cast<std::size_t>(feat_cepsize(ps_get_feat(decoder_))));
  cmn_live_get(cepstralMean(decoder_), meanAtStart_.data());
  if (ps_start_utt(decoder_) < 0) return decoderError("an utterance could not start");
  return std::nullopt;
}

std::optional<PlatformError> SphinxDecoder::process(std::span<const std::int16_t> samples) {
  if (samples.empty()) return std::nullopt;
  if (ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE) < 0) {
    return decoderError("the audio could not be decoded");
  }
  return std::nullopt;
}

bool SphinxDecoder::inSpeech() const { return ps_get_in_speech(decoder_) != 0; }

std::string SphinxDecoder::hypothesis() const {
  const char* text = ps_get_hyp(decoder_, nullptr);
  return text == nullptr ? std::string() : std::string(text);
}

std::variant<std::string, PlatformError> SphinxDecoder::endUtterance() {
  if (ps_end_utt(decoder_) < 0) return decoderError("the utterance could not end");
  std::string words = hypothesis();
  if (hypothesisWords(words).empty()) cmn_live_set(cepstralMean(decoder_), meanAtStart_.data());
  return words;
}

}  // namespace speech::linux_backend

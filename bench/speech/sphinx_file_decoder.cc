// Decodes many 16 kHz recordings with one model load, each as a fresh
// `pocketsphinx_continuous -infile FILE` would: 2048-sample reads, an
// utterance cut wherever the decoder's voice activity detection ends one,
// the texts of a file joined by spaces. A fresh process per file spends
// about a second loading the model; the settings search of the speech bench
// decodes thousands of files, so it restarts the stream and the cepstral mean
// instead, which is all a file leaves behind in the decoder.
//
// Usage: speech_file_decoder [--as-tuvane] [DECODER FLAGS ...] < list
//   each line of the list is a raw file (signed 16-bit, mono, the model's
//   rate); each output line is "FILE<TAB>TEXT". A flag given twice keeps the
//   last value, so a settings trial appends its flags to the defaults.
//   --as-tuvane decodes as tuvane-speech does instead: the audio in reads of
//   512 samples, and the cepstral mean put back after an utterance without
//   words.
//   --clean LEVEL:BELOW:ABOVE passes the audio through tuvane-speech's noise
//   suppression first (LEVEL low, moderate, high or veryhigh; cleaning from
//   BELOW dB of speech over noise, until ABOVE dB), switched only when an
//   utterance with words ends; --clean default takes the program's own
//   settings.
#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "speech/linux/cleaning/audio_cleaner.h"

namespace {

using speech::linux_backend::AudioCleaner;
using speech::linux_backend::WebrtcNoiseSuppressor;

constexpr std::size_t readSamples = 2048;
constexpr std::size_t tuvaneReadSamples = 512;

struct DecoderDeleter {
  void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};
using Decoder = std::unique_ptr<ps_decoder_t, DecoderDeleter>;

// Appends the utterance's text, if any, to the file's text.
void appendHypothesis(ps_decoder_t* decoder, std::string& text) {
  const char* hypothesis = ps_get_hyp(decoder, nullptr);
  if (hypothesis == nullptr || *hypothesis == '\0') return;
  if (!text.empty()) text += ' ';
  text += hypothesis;
}

// The cepstral mean's running state as a freshly loaded decoder has it:
// its mean and also its running sum and frame count, which decide how fast
// the first utterances move it.
struct MeanState {
  std::vector<mfcc_t> mean;
  std::vector<mfcc_t> sum;
  int32 frames = 0;

  static MeanState of(const cmn_t& cmn) {
    const auto length = static_cast<std::size_t>(cmn.veclen);
    return {{cmn.cmn_mean, cmn.cmn_mean + length}, {cmn.sum, cmn.sum + length}, cmn.nframe};
  }

  void restore(cmn_t& cmn) const {
    std::copy(mean.begin(), mean.end(), cmn.cmn_mean);
    std::copy(sum.begin(), sum.end(), cmn.sum);
    cmn.nframe = frames;
  }
};

// The loop of pocketsphinx_continuous -infile, on a decoder that starts the
// file as a freshly loaded one does.
std::string decodeFile(ps_decoder_t* decoder, const MeanState& initialMean, const std::string& path,
                       bool asTuvane, const std::optional<AudioCleaner::Settings>& clean) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return "<unreadable>";
  ps_start_stream(decoder);
  initialMean.restore(*ps_get_feat(decoder)->cmn_struct);
  // --as-tuvane: the mean an utterance started from, put back when it had no words.
  cmn_t& cmn = *ps_get_feat(decoder)->cmn_struct;
  std::vector<mfcc_t> meanAtStart(static_cast<std::size_t>(cmn.veclen));
  if (asTuvane) cmn_live_get(&cmn, meanAtStart.data());
  ps_start_utt(decoder);
  bool uttStarted = false;
  std::string text;
  std::array<int16, readSamples> samples{};
  const std::size_t readBytes = (asTuvane ? tuvaneReadSamples : readSamples) * sizeof(int16);
  std::optional<AudioCleaner> cleaner;
  if (clean) cleaner.emplace(cmd_ln_float32_r(ps_get_config(decoder), "-samprate"), *clean);
  std::vector<int16> cleaned;
  for (;;) {
    file.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(readBytes));
    const auto count = static_cast<std::size_t>(file.gcount()) / sizeof(int16);
    if (count == 0) break;
    std::span<const int16> audio(samples.data(), count);
    if (cleaner) {
      cleaned.clear();
      cleaner->process(audio, cleaned);
      audio = cleaned;
    }
    ps_process_raw(decoder, audio.data(), audio.size(), FALSE, FALSE);
    const bool inSpeech = ps_get_in_speech(decoder) != 0;
    if (inSpeech) uttStarted = true;
    if (!inSpeech && uttStarted) {
      ps_end_utt(decoder);
      const std::size_t before = text.size();
      appendHypothesis(decoder, text);
      if (cleaner && text.size() != before) cleaner->settle();
      if (asTuvane) {
        if (text.size() == before) cmn_live_set(&cmn, meanAtStart.data());
        cmn_live_get(&cmn, meanAtStart.data());
      }
      ps_start_utt(decoder);
      uttStarted = false;
    }
  }
  ps_end_utt(decoder);
  if (uttStarted) appendHypothesis(decoder, text);
  return text;
}

// "default", or "LEVEL:BELOW:ABOVE".
std::optional<AudioCleaner::Settings> cleanSettings(const std::string& text) {
  if (text == "default") return AudioCleaner::defaults;
  const std::size_t first = text.find(':');
  const std::size_t second = text.find(':', first + 1);
  if (first == std::string::npos || second == std::string::npos) return std::nullopt;
  const std::string level = text.substr(0, first);
  AudioCleaner::Settings settings = AudioCleaner::defaults;
  if (level == "low") {
    settings.level = WebrtcNoiseSuppressor::Level::low;
  } else if (level == "moderate") {
    settings.level = WebrtcNoiseSuppressor::Level::moderate;
  } else if (level == "high") {
    settings.level = WebrtcNoiseSuppressor::Level::high;
  } else if (level == "veryhigh") {
    settings.level = WebrtcNoiseSuppressor::Level::veryHigh;
  } else {
    return std::nullopt;
  }
  settings.cleanBelowDb = std::stod(text.substr(first + 1, second - first - 1));
  settings.rawAboveDb = std::stod(text.substr(second + 1));
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  err_set_logfp(nullptr);
  const std::string model = "/usr/share/pocketsphinx/model/en-us/";
  std::vector<std::string> words = {"-hmm",  model + "en-us",
                                    "-lm",   model + "en-us.lm.bin",
                                    "-dict", model + "cmudict-en-us.dict"};
  bool asTuvane = false;
  std::optional<AudioCleaner::Settings> clean;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--as-tuvane") {
      asTuvane = true;
    } else if (std::string(argv[i]) == "--clean" && i + 1 < argc) {
      clean = cleanSettings(argv[++i]);
      if (!clean) {
        std::cerr << "speech_file_decoder: --clean takes default or LEVEL:BELOW:ABOVE\n";
        return 2;
      }
    } else {
      words.emplace_back(argv[i]);
    }
  }
  std::vector<char*> arguments = {argv[0]};
  for (std::string& word : words) arguments.push_back(word.data());
  cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(arguments.size()),
                                    arguments.data(), FALSE);
  if (config == nullptr) {
    std::cerr << "speech_file_decoder: the decoder flags were refused\n";
    return 2;
  }
  const Decoder decoder(ps_init(config));
  cmd_ln_free_r(config);
  if (decoder == nullptr) {
    std::cerr << "speech_file_decoder: the model could not be loaded\n";
    return 2;
  }
  const MeanState initialMean = MeanState::of(*ps_get_feat(decoder.get())->cmn_struct);
  std::string path;
  while (std::getline(std::cin, path)) {
    if (path.empty()) continue;
    std::cout << path << '\t' << decodeFile(decoder.get(), initialMean, path, asTuvane, clean)
              << '\n'
              << std::flush;
  }
  return 0;
}

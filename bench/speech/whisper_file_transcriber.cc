// Transcribes recordings with one Whisper model folder, one window each, and
// prints each text with the time its encoder and decoder took:
//
//   whisper_file_transcriber [--threads N] [--language "<|fr|>"] [--tokens]
//                            [--utterances | --live] [--pad SECONDS] [--context TOKENS]
//                            [--lead SECONDS] [--pause SECONDS] [--long SECONDS]
//                            [--breath SECONDS] [--save-utterances DIR]
//                            [--wall] [--no-guards] [--float32] FOLDER FILE...
//
// A FILE is 16 kHz mono s16le, raw or .wav with a 44-byte header. Used to
// measure the engine on two cores (taskset -c 0,1 ... --threads 2); --tokens
// adds the token ids, to hold against the reference's. --utterances cuts a
// FILE at its pauses as tuvane-speech does (WhisperTranscription, with no
// hypotheses) and prints the finished utterances' text and the whole time.
// --context gives the model up to TOKENS of the earlier utterances' text.
// --live feeds a FILE in real time and prints each hypothesis and utterance
// with the time it came. --pad encodes only the audio and that much silence
// after it, not the whole 30 s window. --lead and --pause set the audio kept
// before an utterance's first loud frame and the quiet that ends it, --long
// and --breath the length past which a shorter quiet ends it, and that quiet;
// --save-utterances writes the samples of each finished utterance of
// --utterances to DIR/STEM-NNN.raw, for a peer to decode the same audio.
// --wall adds each one-window call's own wall time (features, guards and text
// included), which a peer's one transcription call is held against; a FILE
// named twice is decoded twice, so the first can be a warm-up.
// Each clip's time line also gives what the guards against text without
// speech judge by; --no-guards turns those guards off (no-speech and
// compression ratio; a loop is still cut), to tell their part in a figure.
// --float32 keeps the decoder's weights in float32, as a processor without
// F16C runs it, rather than in half precision.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "speech/linux/whisper/decoding.h"
#include "speech/linux/whisper/tensor_ops.h"
#include "speech/linux/whisper/test_model.h"
#include "speech/linux/whisper/whisper_model.h"
#include "speech/linux/whisper/whisper_transcription.h"

namespace {

using speech::whisper::errorOf;

struct Arguments {
  int threads = 2;
  std::optional<std::string> language;
  bool tokens = false;
  bool utterances = false;
  bool wall = false;
  bool live = false;
  speech::whisper::DecoderPrecision precision = speech::whisper::DecoderPrecision::kHalf;
  int context = 0;  // tokens of earlier text as the prompt
  speech::whisper::DecodingOptions decoding;
  // How the file is cut into utterances (--utterances, --live).
  speech::whisper::TranscriptionOptions cutting;
  std::string saveUtterances;  // a folder for each finished utterance's samples
  std::vector<std::string> positional;
};

Arguments parse(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--threads" && i + 1 < argc) {
      arguments.threads = std::atoi(argv[++i]);
    } else if (argument == "--tokens") {
      arguments.tokens = true;
    } else if (argument == "--utterances") {
      arguments.utterances = true;
    } else if (argument == "--context" && i + 1 < argc) {
      arguments.context = std::atoi(argv[++i]);
    } else if (argument == "--live") {
      arguments.live = true;
    } else if (argument == "--pad" && i + 1 < argc) {
      arguments.decoding.shortWindowPadSeconds = std::strtof(argv[++i], nullptr);
    } else if (argument == "--lead" && i + 1 < argc) {
      arguments.cutting.leadSeconds = std::strtof(argv[++i], nullptr);
    } else if (argument == "--pause" && i + 1 < argc) {
      arguments.cutting.pauseSeconds = std::strtof(argv[++i], nullptr);
    } else if (argument == "--long" && i + 1 < argc) {
      arguments.cutting.longUtteranceSeconds = std::strtof(argv[++i], nullptr);
    } else if (argument == "--breath" && i + 1 < argc) {
      arguments.cutting.longPauseSeconds = std::strtof(argv[++i], nullptr);
    } else if (argument == "--save-utterances" && i + 1 < argc) {
      arguments.saveUtterances = argv[++i];
    } else if (argument == "--wall") {
      arguments.wall = true;
    } else if (argument == "--float32") {
      arguments.precision = speech::whisper::DecoderPrecision::kFloat32;
    } else if (argument == "--no-guards") {
      arguments.decoding.noSpeechThreshold = 1.0F;
      arguments.decoding.compressionRatioThreshold = std::numeric_limits<float>::infinity();
    } else if (argument == "--language" && i + 1 < argc) {
      arguments.language = argv[++i];
    } else {
      arguments.positional.emplace_back(argument);
    }
  }
  return arguments;
}

int transcribeFile(const speech::whisper::WhisperModel& model, const Arguments& arguments,
                   const std::string& file) {
  const std::vector<float> samples = speech::whisper::readClip(file);
  std::optional<std::string_view> language;
  if (arguments.language) {
    language = *arguments.language;
  }
  const auto start = std::chrono::steady_clock::now();
  auto result = speech::whisper::transcribe(model, samples, language, arguments.decoding);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (const auto* error = errorOf(result)) {
    std::cerr << file << ": " << error->message << '\n';
    return 1;
  }
  const auto& transcript = std::get<speech::whisper::Transcript>(result);
  std::cout << file << '\t' << transcript.text << '\n'
            << file << std::fixed << std::setprecision(3) << "\tencoder "
            << transcript.encoderSeconds << " s, decoder " << transcript.decoderSeconds << " s, "
            << transcript.tokens.size() << " tokens, no-speech p " << std::setprecision(2)
            << transcript.noSpeechProbability << ", mean log p " << transcript.averageLogProbability
            << ", compression " << transcript.compressionRatio
            << (transcript.loopCut ? ", loop cut" : "")
            << (transcript.silent ? ", no text (guards)" : "");
  if (arguments.wall) {
    std::cout << "; wall " << std::setprecision(3) << took.count() << " s";
  }
  std::cout << '\n';
  if (arguments.tokens) {
    std::cout << file << '\t';
    for (const int token : transcript.tokens) {
      std::cout << token << ' ';
    }
    std::cout << '\n';
  }
  return 0;
}

std::vector<std::int16_t> toSamples(const std::vector<float>& clip) {
  std::vector<std::int16_t> samples;
  samples.reserve(clip.size());
  for (const float value : clip) {
    samples.push_back(
        static_cast<std::int16_t>(std::clamp(std::lround(value * 32768.0F), -32768L, 32767L)));
  }
  return samples;
}

// FOLDER/STEM-NNN.raw: the samples the utterance numbered `index` of `file`
// was decoded from, as 16 kHz s16le.
void saveUtterance(const std::string& folder, const std::string& file, int index,
                   std::span<const float> audio) {
  std::string number = std::to_string(index);
  number.insert(0, 3 - std::min<std::size_t>(3, number.size()), '0');
  const std::filesystem::path path =
      std::filesystem::path(folder) /
      (std::filesystem::path(file).stem().string() + "-" + number + ".raw");
  std::ofstream out(path, std::ios::binary);
  for (const std::int16_t sample : toSamples(std::vector<float>(audio.begin(), audio.end()))) {
    out.write(reinterpret_cast<const char*>(&sample), sizeof sample);
  }
  if (!out) {
    std::cerr << path << ": cannot write\n";
  }
}

// The file as the recognizer process hears it: cut at pauses, each finished
// utterance decoded once. Hypotheses are left out (the offline figure).
int transcribeUtterances(const speech::whisper::WhisperModel& model, const Arguments& arguments,
                         const std::string& file) {
  const std::vector<std::int16_t> samples = toSamples(speech::whisper::readClip(file));
  speech::whisper::TranscriptionOptions options = arguments.cutting;
  options.languageToken = arguments.language;
  options.hypothesisSeconds = 1e9F;
  options.decoding = arguments.decoding;
  options.contextTokens = arguments.context;
  options.firstHypothesisSeconds = 1e9F;
  options.tailSeconds = 1e9F;
  std::string text;
  int utterances = 0;
  int errors = 0;
  speech::whisper::WhisperTranscription transcription(
      model, options, [](const std::string&) {},
      [&](const std::string& utterance) {
        text += (text.empty() ? "" : " ") + utterance;
        ++utterances;
      },
      [&](const std::string& error) {
        std::cerr << file << ": " << error << '\n';
        ++errors;
      });
  if (!arguments.saveUtterances.empty()) {
    transcription.onUtteranceAudio([&](std::span<const float> audio) {
      saveUtterance(arguments.saveUtterances, file, utterances, audio);
    });
  }
  const auto start = std::chrono::steady_clock::now();
  transcription.feed(samples);
  transcription.finish();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::cout << file << '\t' << text << '\n'
            << file << std::fixed << std::setprecision(3) << "\tdecoded in " << took.count()
            << " s, " << utterances << " utterances\n";
  return errors == 0 ? 0 : 1;
}

// The file fed in real time, 512 samples at a time as a recognizer reads
// them, with each hypothesis and utterance printed at the time it came, in
// seconds of the audio.
int transcribeLive(const speech::whisper::WhisperModel& model, const Arguments& arguments,
                   const std::string& file) {
  using Clock = std::chrono::steady_clock;
  const std::vector<std::int16_t> samples = toSamples(speech::whisper::readClip(file));
  speech::whisper::TranscriptionOptions options = arguments.cutting;
  options.languageToken = arguments.language;
  options.decoding = arguments.decoding;
  options.contextTokens = arguments.context;
  const Clock::time_point start = Clock::now();
  auto report = [&](const char* kind) {
    return [&, kind](const std::string& text) {
      const std::chrono::duration<double> at = Clock::now() - start;
      std::cout << file << std::fixed << std::setprecision(3) << '\t' << at.count() << '\t' << kind
                << '\t' << text << '\n';
    };
  };
  speech::whisper::WhisperTranscription transcription(
      model, options, report("hypothesis"), report("utterance"),
      [&](const std::string& error) { std::cerr << file << ": " << error << '\n'; });
  for (std::size_t at = 0; at < samples.size(); at += 512) {
    const std::size_t size = std::min<std::size_t>(512, samples.size() - at);
    std::this_thread::sleep_until(start + std::chrono::microseconds((at + size) * 1000 / 16));
    transcription.feed(std::span(samples).subspan(at, size));
  }
  report("stop")("");
  transcription.finish();
  report("finished")("");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments arguments = parse(argc, argv);
  if (arguments.positional.size() < 2) {
    std::cerr << "usage: whisper_file_transcriber [--threads N] [--language TOKEN] [--tokens] "
                 "[--utterances | --live] [--pad SECONDS] [--context TOKENS] [--lead SECONDS] "
                 "[--pause SECONDS] [--long SECONDS] [--breath SECONDS] [--save-utterances DIR] "
                 "[--wall] [--no-guards] [--float32] "
                 "FOLDER FILE...\n";
    return 2;
  }
  speech::whisper::setComputeThreads(arguments.threads);
  auto loaded = speech::whisper::loadWhisperModel(arguments.positional[0], arguments.precision);
  if (const auto* error = errorOf(loaded)) {
    std::cerr << error->message << '\n';
    return 1;
  }
  const auto& model = *std::get<std::unique_ptr<speech::whisper::WhisperModel>>(loaded);
  int status = 0;
  for (std::size_t i = 1; i < arguments.positional.size(); ++i) {
    const std::string& file = arguments.positional[i];
    if (arguments.live) {
      status |= transcribeLive(model, arguments, file);
    } else {
      status |= arguments.utterances ? transcribeUtterances(model, arguments, file)
                                     : transcribeFile(model, arguments, file);
    }
  }
  return status;
}

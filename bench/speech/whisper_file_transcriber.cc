// Transcribes recordings with one Whisper model folder, one window each, and
// prints each text with the time its encoder and decoder took:
//
//   whisper_file_transcriber [--threads N] [--language "<|fr|>"] [--tokens] FOLDER FILE...
//
// A FILE is 16 kHz mono s16le, raw or .wav with a 44-byte header. Used to
// measure the engine on two cores (taskset -c 0,1 ... --threads 2); --tokens
// adds the token ids, to hold against the reference's.
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speech/linux/whisper/decoding.h"
#include "speech/linux/whisper/tensor_ops.h"
#include "speech/linux/whisper/test_model.h"
#include "speech/linux/whisper/whisper_model.h"

namespace {

using speech::whisper::errorOf;

struct Arguments {
  int threads = 2;
  std::optional<std::string> language;
  bool tokens = false;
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
  auto result = speech::whisper::transcribe(model, samples, language);
  if (const auto* error = errorOf(result)) {
    std::cerr << file << ": " << error->message << '\n';
    return 1;
  }
  const auto& transcript = std::get<speech::whisper::Transcript>(result);
  std::cout << file << '\t' << transcript.text << '\n'
            << file << std::fixed << std::setprecision(3) << "\tencoder "
            << transcript.encoderSeconds << " s, decoder " << transcript.decoderSeconds << " s, "
            << transcript.tokens.size() << " tokens\n";
  if (arguments.tokens) {
    std::cout << file << '\t';
    for (const int token : transcript.tokens) {
      std::cout << token << ' ';
    }
    std::cout << '\n';
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments arguments = parse(argc, argv);
  if (arguments.positional.size() < 2) {
    std::cerr << "usage: whisper_file_transcriber [--threads N] [--language TOKEN] [--tokens] "
                 "FOLDER FILE...\n";
    return 2;
  }
  speech::whisper::setComputeThreads(arguments.threads);
  auto loaded = speech::whisper::loadWhisperModel(arguments.positional[0]);
  if (const auto* error = errorOf(loaded)) {
    std::cerr << error->message << '\n';
    return 1;
  }
  const auto& model = *std::get<std::unique_ptr<speech::whisper::WhisperModel>>(loaded);
  int status = 0;
  for (std::size_t i = 1; i < arguments.positional.size(); ++i) {
    status |= transcribeFile(model, arguments, arguments.positional[i]);
  }
  return status;
}

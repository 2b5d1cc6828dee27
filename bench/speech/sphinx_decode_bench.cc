// How fast the recognizer decodes: Debian's librivox clips, fed as a 48 kHz
// stereo microphone would feed them, resampled and decoded on this thread.
// The "rtf" counter is wall time over audio time (the real-time factor); run
// it pinned to one core: taskset -c 0 ./speech_decode_bench
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "speech/linux/pocketsphinx/sphinx_decoder.h"
#include "speech/linux/pocketsphinx/sphinx_models.h"
#include "speech/linux/pocketsphinx/sphinx_transcription.h"
#include "speech/linux/recognizer/soxr_resampler.h"

namespace speech::linux_backend {
namespace {

// The 16-bit samples of a canonical PCM WAV file's data chunk.
std::vector<std::int16_t> readWav(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  size_t offset = 12;
  while (offset + 8 <= bytes.size()) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + offset + 4, 4);
    if (std::memcmp(bytes.data() + offset, "data", 4) == 0) {
      std::vector<std::int16_t> samples(std::min<size_t>(size, bytes.size() - offset - 8) / 2);
      std::memcpy(samples.data(), bytes.data() + offset + 8, samples.size() * 2);
      return samples;
    }
    offset += 8 + size;
  }
  return {};
}

// 16 kHz mono to 1024-frame buffers at 16 kHz times the factor, stereo when
// upsampled, each sample repeated; the resampler's low-pass removes the images
// this makes.
std::vector<AudioBuffer> microphoneBuffers(const std::vector<std::int16_t>& pcm, size_t factor) {
  std::vector<AudioBuffer> buffers;
  const std::uint32_t channels = factor == 1 ? 1 : 2;
  const AudioFormat format{16000.0 * static_cast<double>(factor), channels};
  for (size_t frame = 0; frame < pcm.size() * factor; ++frame) {
    if (frame % 1024 == 0) buffers.push_back({format, {}});
    float value = static_cast<float>(pcm[frame / factor]) / 32768.0F;
    buffers.back().samples.insert(buffers.back().samples.end(), channels, value);
  }
  return buffers;
}

void BM_DecodeLibrivox(benchmark::State& state) {
  auto model = modelForIdentifier(findSphinxModels({"/usr/share"}), "en-US");
  auto loaded = model ? SphinxDecoder::load(*model) : PlatformError{"no en-US model"};
  if (auto* error = std::get_if<PlatformError>(&loaded)) {
    state.SkipWithError(error->localizedDescription.c_str());
    return;
  }
  SphinxDecoder& decoder = *std::get<std::unique_ptr<SphinxDecoder>>(loaded);
  const char* folder = "/usr/share/pocketsphinx/test/data/librivox/";
  std::vector<std::vector<AudioBuffer>> clips;
  double audioSeconds = 0;
  for (const char* name : {"0870", "0880", "0890", "0920", "0930"}) {
    auto pcm =
        readWav(std::string(folder) + "sense_and_sensibility_01_austen_64kb-" + name + ".wav");
    audioSeconds += static_cast<double>(pcm.size()) / 16000.0;
    clips.push_back(microphoneBuffers(pcm, static_cast<size_t>(state.range(0))));
  }
  while (state.KeepRunning()) {
    for (const auto& clip : clips) {
      // As the listener and its recognizer do: resample, then decode.
      SoxrResampler resampler(decoder.sampleRate());
      std::vector<std::int16_t> samples;
      for (const AudioBuffer& buffer : clip) (void)resampler.convert(buffer, samples);
      (void)resampler.drain(samples);
      std::size_t words = 0;
      SphinxTranscription transcription(
          decoder, {.utterance = [&](const std::string& text) { words += text.size(); },
                    .hypothesis = [](const std::string& /*text*/) {}});
      auto error = transcription.start();
      if (!error) error = transcription.feed(samples);
      if (!error) error = transcription.finish();
      if (error) state.SkipWithError(error->localizedDescription.c_str());
      benchmark::DoNotOptimize(words);
    }
  }
  state.counters["audio_s"] = audioSeconds;
  state.counters["rtf"] = benchmark::Counter(
      audioSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Argument: 3 for a 48 kHz stereo microphone, 1 for 16 kHz mono (no resampling).
BENCHMARK(BM_DecodeLibrivox)
    ->Arg(3)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5);

}  // namespace
}  // namespace speech::linux_backend

BENCHMARK_MAIN();

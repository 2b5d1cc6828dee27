#include "speech/linux/whisper/log_mel.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace speech::whisper {

namespace {

constexpr int kFftSize = 400;  // 25 ms
constexpr int kHop = 160;      // 10 ms
constexpr int kBins = kFftSize / 2 + 1;
constexpr int kPad = kFftSize / 2;  // frames are centred on their hop
constexpr double kMaxHz = kSampleRate / 2.0;
constexpr double kPowerFloor = 1e-10;
constexpr float kDynamicRange = 8.0F;  // log10 units kept below the loudest

// Slaney's mel scale: linear to 1 kHz, logarithmic above.
constexpr double kLinearHzPerMel = 200.0 / 3.0;
constexpr double kLogStartHz = 1000.0;
constexpr double kLogStartMel = kLogStartHz / kLinearHzPerMel;
const double kMelsPerLogStep = 27.0 / std::log(6.4);

double hzToMel(double hz) {
  return hz < kLogStartHz ? hz / kLinearHzPerMel
                          : kLogStartMel + std::log(hz / kLogStartHz) * kMelsPerLogStep;
}

double melToHz(double mel) {
  return mel < kLogStartMel ? mel * kLinearHzPerMel
                            : kLogStartHz * std::exp((mel - kLogStartMel) / kMelsPerLogStep);
}

// One triangular filter: its weights over the FFT bins from first on.
struct MelFilter {
  std::size_t first = 0;
  std::vector<double> weights;
};

// Triangles between mel-spaced edges over 0-8 kHz, each scaled to unit area
// in Hz (Slaney's normalisation).
std::vector<MelFilter> melFilters(int melBins) {
  std::vector<double> edges(static_cast<std::size_t>(melBins) + 2);
  const double top = hzToMel(kMaxHz);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    edges[i] = melToHz(top * static_cast<double>(i) / static_cast<double>(edges.size() - 1));
  }
  std::vector<MelFilter> filters(static_cast<std::size_t>(melBins));
  for (std::size_t m = 0; m < filters.size(); ++m) {
    const double lower = edges[m];
    const double centre = edges[m + 1];
    const double upper = edges[m + 2];
    const double area = 2.0 / (upper - lower);
    for (int k = 0; k < kBins; ++k) {
      const double hz = kMaxHz * k / (kBins - 1);
      const double weight =
          std::max(0.0, std::min((hz - lower) / (centre - lower), (upper - hz) / (upper - centre)));
      if (weight > 0.0 && filters[m].weights.empty()) {
        filters[m].first = static_cast<std::size_t>(k);
      }
      if (weight > 0.0 || !filters[m].weights.empty()) {
        filters[m].weights.push_back(weight * area);
      }
    }
    // Past its upper edge a band has only zeros.
    while (!filters[m].weights.empty() && filters[m].weights.back() == 0.0) {
      filters[m].weights.pop_back();
    }
  }
  return filters;
}

// The samples of one window, zero-padded or trimmed to 30 s, with kPad
// samples of reflection on each side.
std::vector<float> paddedWindow(std::span<const float> samples) {
  std::vector<float> padded(static_cast<std::size_t>(kWindowSamples + 2 * kPad), 0.0F);
  const std::size_t kept = std::min(samples.size(), static_cast<std::size_t>(kWindowSamples));
  std::copy_n(samples.begin(), kept, padded.begin() + kPad);
  const auto at = [&](std::size_t i) { return padded[kPad + i]; };
  for (std::size_t j = 1; j <= kPad; ++j) {
    padded[kPad - j] = at(j);
    padded[kPad + kWindowSamples - 1 + j] = at(kWindowSamples - 1 - j);
  }
  return padded;
}

struct FftwDeleter {
  void operator()(void* memory) const { fftwf_free(memory); }
};
template <typename T>
using FftwBuffer = std::unique_ptr<T[], FftwDeleter>;

// FFTW's planner is not reentrant: one plan for the process, made once.
// fftwf_execute_dft_r2c then runs it on any buffers of the same alignment.
fftwf_plan framePlan() {
  static const fftwf_plan kPlan = [] {
    const FftwBuffer<float> in(fftwf_alloc_real(kFftSize));
    const FftwBuffer<fftwf_complex> out(fftwf_alloc_complex(kBins));
    return fftwf_plan_dft_r2c_1d(kFftSize, in.get(), out.get(), FFTW_ESTIMATE);
  }();
  return kPlan;
}

// The filters of melBins bands; the usual 80 are made once.
const std::vector<MelFilter>& filtersOf(int melBins, std::vector<MelFilter>& other) {
  static const std::vector<MelFilter> kEighty = melFilters(80);
  if (melBins == 80) {
    return kEighty;
  }
  other = melFilters(melBins);
  return other;
}

// The periodic Hann window of one frame.
std::vector<float> hannWindow() {
  std::vector<float> window(kFftSize);
  for (std::size_t n = 0; n < window.size(); ++n) {
    window[n] = static_cast<float>(
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / kFftSize));
  }
  return window;
}

// The log10 mel energies of every frame, before the clamp.
std::vector<float> logMelEnergies(const std::vector<float>& padded,
                                  const std::vector<MelFilter>& filters) {
  const std::vector<float> window = hannWindow();
  const FftwBuffer<float> frame(fftwf_alloc_real(kFftSize));
  const FftwBuffer<fftwf_complex> spectrum(fftwf_alloc_complex(kBins));
  std::vector<float> power(kBins);
  std::vector<float> mel(filters.size() * kMelFrames);
  for (std::size_t t = 0; t < kMelFrames; ++t) {
    for (std::size_t n = 0; n < kFftSize; ++n) {
      frame[n] = padded[t * kHop + n] * window[n];
    }
    fftwf_execute_dft_r2c(framePlan(), frame.get(), spectrum.get());
    for (std::size_t k = 0; k < kBins; ++k) {
      power[k] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
    }
    for (std::size_t m = 0; m < filters.size(); ++m) {
      double energy = 0.0;
      for (std::size_t k = 0; k < filters[m].weights.size(); ++k) {
        energy += filters[m].weights[k] * power[filters[m].first + k];
      }
      mel[m * kMelFrames + t] = std::log10(static_cast<float>(std::max(energy, kPowerFloor)));
    }
  }
  return mel;
}

}  // namespace

std::vector<float> logMelSpectrogram(std::span<const float> samples16k, int melBins) {
  if (melBins <= 0) {
    return {};
  }
  std::vector<MelFilter> other;
  std::vector<float> mel = logMelEnergies(paddedWindow(samples16k), filtersOf(melBins, other));
  const float floor = *std::max_element(mel.begin(), mel.end()) - kDynamicRange;
  for (float& value : mel) {
    value = (std::max(value, floor) + 4.0F) / 4.0F;
  }
  return mel;
}

}  // namespace speech::whisper

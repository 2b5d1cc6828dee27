// The network against the reference implementation's golden data
// (golden/make_model_golden.py): whisper-tiny's encoder output on goforward,
// and its greedy token ids on every clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "speech/linux/whisper/decoding.h"
#include "speech/linux/whisper/encoder.h"
#include "speech/linux/whisper/log_mel.h"
#include "speech/linux/whisper/test_model.h"
#include "speech/linux/whisper/whisper_model.h"

namespace speech::whisper {
namespace {

const std::filesystem::path kGolden = WHISPER_GOLDEN_DIR;

nlohmann::json goldenFixture() {
  std::ifstream in(kGolden / "whisper-tiny.json");
  return nlohmann::json::parse(in);
}

std::filesystem::path clipFile(const std::string& where) {
  const std::size_t colon = where.find(':');
  const std::string root = where.substr(0, colon);
  return (root == "testdata" ? kTestData : kGolden) / where.substr(colon + 1);
}

class GoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto tiny = tinyModel();
    ASSERT_EQ(errorOf(tiny), nullptr) << errorOf(tiny)->message;
    model_ = std::get<const WhisperModel*>(tiny);
  }

  const WhisperModel* model_ = nullptr;
};

// The encoder's 1500 row norms within 1e-3 relative of the reference's, and
// its sampled values within 1e-3 of their row's RMS value: float sums in
// another order, through a log-mel of our own, differ by about 1e-5.
TEST_F(GoldenTest, EncoderOutputMatchesTheReference) {
  const nlohmann::json golden = goldenFixture()["encoder"];
  const std::vector<float> samples = readClip(clipFile("testdata:goforward.raw"));
  const EncoderOutput out = encode(model_->weights, model_->config, logMelSpectrogram(samples, 80));
  ASSERT_EQ(out.frames, golden["shape"][0].get<int>());
  ASSERT_EQ(out.width, golden["shape"][1].get<int>());
  const auto norms = golden["row_norms"].get<std::vector<double>>();
  auto rowNorm = [&](int row) {
    double sum = 0.0;
    for (int i = 0; i < out.width; ++i) {
      sum += std::pow(out.states[static_cast<std::size_t>(row) * out.width + i], 2);
    }
    return std::sqrt(sum);
  };
  for (int row = 0; row < out.frames; ++row) {
    ASSERT_NEAR(rowNorm(row), norms[row], 1e-3 * norms[row]) << "row " << row;
  }
  for (const auto& sample : golden["samples"]) {
    const int row = sample[0];
    const int column = sample[1];
    const double rms = norms[row] / std::sqrt(out.width);
    EXPECT_NEAR(out.states[static_cast<std::size_t>(row) * out.width + column],
                sample[2].get<double>(), 1e-3 * rms)
        << "row " << row << " column " << column;
  }
}

void expectTheReferencesTokens(const WhisperModel& model) {
  const nlohmann::json clips = goldenFixture()["clips"];
  ASSERT_GE(clips.size(), 4U);
  for (const auto& clip : clips) {
    const std::vector<float> samples = readClip(clipFile(clip["file"]));
    ASSERT_FALSE(samples.empty()) << clip["file"];
    auto result = transcribe(model, samples, clip["language"].get<std::string>());
    ASSERT_EQ(errorOf(result), nullptr) << errorOf(result)->message;
    const Transcript& transcript = std::get<Transcript>(result);
    EXPECT_EQ(transcript.tokens, clip["tokens"].get<std::vector<int>>()) << clip["name"];
  }
}

// With the decoder's weights in half precision (the tests' model, on a
// processor with F16C).
TEST_F(GoldenTest, GreedyTokenIdsAreTheReferencesOnEveryClip) {
  expectTheReferencesTokens(*model_);
}

// Every weight float32, as a processor without F16C decodes.
TEST_F(GoldenTest, GreedyTokenIdsAreTheReferencesWithFloat32Weights) {
  auto folder = testModelFolder();
  ASSERT_EQ(errorOf(folder), nullptr) << errorOf(folder)->message;
  auto loaded =
      loadWhisperModel(std::get<std::filesystem::path>(folder), DecoderPrecision::kFloat32);
  ASSERT_EQ(errorOf(loaded), nullptr) << errorOf(loaded)->message;
  const WhisperModel& model = *std::get<std::unique_ptr<WhisperModel>>(loaded);
  ASSERT_TRUE(model.weights.tokenEmbedding.half.empty());
  expectTheReferencesTokens(model);
}

// The one forward pass, mel to logits: after the prompt, the reference's
// first word leads the whole vocabulary, nothing suppressed.
TEST_F(GoldenTest, TheForwardPassPredictsTheFirstWord) {
  const nlohmann::json clips = goldenFixture()["clips"];
  for (const auto& clip : clips) {
    const std::vector<float> mel = logMelSpectrogram(readClip(clipFile(clip["file"])), 80);
    auto prompt = decodingPrompt(*model_, clip["language"].get<std::string>());
    ASSERT_EQ(errorOf(prompt), nullptr) << errorOf(prompt)->message;
    const std::vector<float> logits =
        nextTokenLogits(*model_, mel, std::get<std::vector<int>>(prompt));
    ASSERT_EQ(logits.size(), 51865U);
    const auto best = std::max_element(logits.begin(), logits.end()) - logits.begin();
    EXPECT_EQ(best, clip["tokens"][0].get<int>()) << clip["name"];
  }
}

TEST_F(GoldenTest, GoforwardReadsAsSpoken) {
  auto result = transcribe(*model_, readClip(kTestData / "goforward.raw"), "<|en|>");
  ASSERT_EQ(errorOf(result), nullptr) << errorOf(result)->message;
  EXPECT_EQ(std::get<Transcript>(result).text, " Go forward 10 meters.");
}

}  // namespace
}  // namespace speech::whisper

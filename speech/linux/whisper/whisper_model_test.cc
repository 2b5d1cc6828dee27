// Model folders that load and folders that are refused, each with its
// reason: whisper-tiny's files, with one of them edited in a scratch copy.
#include "speech/linux/whisper/whisper_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "speech/linux/whisper/decoding.h"
#include "speech/linux/whisper/half_matrix.h"
#include "speech/linux/whisper/test_model.h"

namespace speech::whisper {
namespace {

namespace fs = std::filesystem;

// A folder of links to whisper-tiny's files, where a test replaces one.
class ModelFolder {
 public:
  // The folder is named after the random seed and the running test, so this can be constructed
  // only inside a test: current_test_info is null elsewhere.
  explicit ModelFolder(const fs::path& original)
      : folder_(fs::temp_directory_path() /
                ("whisper_model_test." +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "." +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    // Clears what an interrupted run may have left under the same name; otherwise create_symlink
    // would fail on the existing entries.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    for (const auto& entry : fs::directory_iterator(original)) {
      // The link points at the fully resolved file, so it still works if the original entry is
      // itself a relative link. Linking also avoids copying the weights for each folder.
      fs::create_symlink(fs::canonical(entry.path()), folder_ / entry.path().filename());
    }
  }
  // remove_all deletes the links themselves and does not follow them, so the original model files
  // stay.
  ~ModelFolder() { fs::remove_all(folder_); }
  // A copy would share the path, and the first destructor to run would delete the folder under the
  // other.
  ModelFolder(const ModelFolder&) = delete;
  ModelFolder& operator=(const ModelFolder&) = delete;

  // Rewrites one JSON file through edit.
  void editJson(const std::string& name, const std::function<void(nlohmann::json&)>& edit) {
    nlohmann::json json = nlohmann::json::parse(std::ifstream(folder_ / name));
    edit(json);
    // The link must go before the write. Opening it for output would follow it and overwrite the
    // original model's file.
    fs::remove(folder_ / name);
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // test loads the folder.
    std::ofstream(folder_ / name) << json.dump();
  }
  [[nodiscard]] const fs::path& path() const { return folder_; }

 private:
  fs::path folder_;
};

// On failure the test is marked as failed and gets an empty path, so the load that follows fails
// as well.
fs::path tinyFolder() {
  auto folder = testModelFolder();
  if (const Error* error = errorOf(folder)) {
    ADD_FAILURE() << error->message;
    return {};
  }
  return std::get<fs::path>(folder);
}

TEST(WhisperModel, LoadsTheArchitectureFromItsConfig) {
  auto loaded = loadWhisperModel(tinyFolder());
  ASSERT_EQ(errorOf(loaded), nullptr) << errorOf(loaded)->message;
  const WhisperModel& model = *std::get<std::unique_ptr<WhisperModel>>(loaded);
  EXPECT_EQ(model.config.dModel, 384);
  EXPECT_EQ(model.weights.encoderLayers.size(), 4U);
  EXPECT_EQ(model.weights.decoderLayers.size(), 4U);
  // One row of d_model values for each token of the vocabulary: 51865 * 384 = 19916160 elements.
  EXPECT_EQ(model.weights.tokenEmbedding.weight.size(), 51865U * 384U);
}

// The resident kilobytes of the mapping that holds address, from
// /proc/self/smaps; -1 when no mapping holds it.
long residentKilobytes(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    char dash = 0;
    std::istringstream fields(line);
    // Only the line that opens a mapping starts with two hexadecimal numbers joined by a dash. A
    // detail line such as AnonHugePages also starts with a hexadecimal digit, but no dash follows
    // it.
    if (fields >> std::hex >> begin >> dash >> end && dash == '-') {
      // The end address is exclusive. Each opening line sets this anew, so the Rss line taken
      // below belongs to the mapping that holds address.
      inside = begin <= at && at < end;
    } else if (inside && line.rfind("Rss:", 0) == 0) {
      // Skips the four characters of "Rss:"; stol then passes over the spaces and stops before the
      // unit.
      return std::stol(line.substr(4));
    }
  }
  return -1;
}

// The weights read at every token are half precision, the rest float32,
// and the process no longer holds the float32 pages of the halved ones; a
// float32 load holds the whole file.
TEST(WhisperModel, HalvesThePerTokenWeightsAndGivesTheirFloatPagesBack) {
  auto loaded = loadWhisperModel(tinyFolder(), DecoderPrecision::kHalf);
  ASSERT_EQ(errorOf(loaded), nullptr) << errorOf(loaded)->message;
  const WhisperWeights& weights = std::get<std::unique_ptr<WhisperModel>>(loaded)->weights;
  // Without processor support a kHalf load still succeeds and keeps float32, so there is no saving
  // to measure and the test ends here.
  if (!halfPrecisionSupported()) {
    EXPECT_TRUE(weights.tokenEmbedding.half.empty()) << "the fallback keeps float32";
    return;
  }
  EXPECT_EQ(weights.tokenEmbedding.half.rows, 51865);
  EXPECT_EQ(weights.tokenEmbedding.half.cols, 384);
  std::size_t halved = weights.tokenEmbedding.weight.size_bytes();
  // Starts at 1 for the token embedding. Four decoder layers with eight halved matrices each bring
  // it to 33, so the allowance for partial pages below comes to 33 * 8 = 264 kB.
  long tensors = 1;
  for (const DecoderLayerWeights& layer : weights.decoderLayers) {
    for (const Linear* linear :
         {&layer.selfAttention.query, &layer.selfAttention.key, &layer.selfAttention.value,
          &layer.selfAttention.out, &layer.crossAttention.query, &layer.crossAttention.out,
          &layer.fc1, &layer.fc2}) {
      // The float32 view keeps its size after halving, so it still gives the element count and the
      // bytes that should have been given back.
      EXPECT_EQ(linear->half.values.size(), linear->weight.size());
      halved += linear->weight.size_bytes();
      ++tensors;
    }
    // Run once a window over the encoder's 1500 states: float32 products.
    EXPECT_TRUE(layer.crossAttention.key.half.empty());
    EXPECT_TRUE(layer.crossAttention.value.half.empty());
  }
  EXPECT_TRUE(weights.encoderLayers.front().fc1.half.empty());

  // Only the address is taken. Reading the float32 values would bring their pages back into memory
  // and spoil the measurement.
  const long resident = residentKilobytes(weights.tokenEmbedding.weight.data());
  const auto fileKilobytes =
      static_cast<long>(fs::file_size(tinyFolder() / "model.safetensors") / 1024);
  // Every halved tensor but at most two partial pages (4 kB) at its ends.
  const auto kept = fileKilobytes - static_cast<long>(halved / 1024) + tensors * 2 * 4;
  EXPECT_LE(resident, kept) << "of " << fileKilobytes << " kB mapped, " << halved / 1024
                            << " kB halved";

  // The counterpart that gives the bound above its meaning: without halving, nearly the whole file
  // must be resident, so the lower figure comes from the halving and not from pages that were
  // never loaded.
  auto whole = loadWhisperModel(tinyFolder(), DecoderPrecision::kFloat32);
  ASSERT_EQ(errorOf(whole), nullptr) << errorOf(whole)->message;
  const WhisperWeights& float32 = std::get<std::unique_ptr<WhisperModel>>(whole)->weights;
  EXPECT_TRUE(float32.tokenEmbedding.half.empty());
  // The test reads none of these weights itself, so the load must have brought the pages in. Two
  // pages, 8 kB, are allowed for.
  EXPECT_GE(residentKilobytes(float32.tokenEmbedding.weight.data()), fileKilobytes - 8);
}

TEST(WhisperModel, RefusesAFolderThatDoesNotFitWithAReason) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void(nlohmann::json&)> edit;
    const char* reason;
  };
  // The cases follow the stages of the load. The first three fail on config.json alone, the next
  // two when its dimensions meet the tensors: layers 0 to 3 exist, so a fifth layer is first
  // missed at index 4. A vocabulary of 51864 is one too small for the tokenizer, though the
  // generation ids still fit. Start token 60000 is below the parser's limit of 1048576 and is
  // caught only against the vocabulary of 51865.
  const std::vector<Case> cases = {
      {"large-v3's mel bins", "config.json", [](auto& j) { j["num_mel_bins"] = 128; },
       "128 mel bins (this engine reads models of 80)"},
      {"another window", "config.json", [](auto& j) { j["max_source_positions"] = 750; },
       "max_source_positions 750 is not one 30 s window"},
      {"uneven heads", "config.json", [](auto& j) { j["encoder_attention_heads"] = 5; },
       "does not split evenly into the attention heads"},
      {"wider MLP than the tensors", "config.json", [](auto& j) { j["encoder_ffn_dim"] = 2048; },
       "model.encoder.layers.0.fc1.weight has shape [1536, 384] where config.json implies "
       "[2048, 384]"},
      {"more layers than the tensors", "config.json", [](auto& j) { j["decoder_layers"] = 5; },
       "model.safetensors has no tensor model.decoder.layers.4.self_attn_layer_norm.weight"},
      {"smaller vocabulary than the tensors", "config.json",
       [](auto& j) { j["vocab_size"] = 51864; }, "more than config.json's vocab_size 51864"},
      {"a start token outside the vocabulary", "generation_config.json",
       [](auto& j) { j["decoder_start_token_id"] = 60000; }, "token id 60000"},
  };
  for (const Case& c : cases) {
    // Built inside the loop so that each case starts from unedited files. The path is the same
    // each time, and the destructor clears it before the next case.
    ModelFolder folder(tinyFolder());
    folder.editJson(c.file, c.edit);
    auto loaded = loadWhisperModel(folder.path());
    ASSERT_NE(errorOf(loaded), nullptr) << c.name;
    // The reason may stand anywhere in the message, so a case can give just the telling part; the
    // folder, checked below, must come at the very start.
    EXPECT_NE(errorOf(loaded)->message.find(c.reason), std::string::npos)
        << c.name << ": " << errorOf(loaded)->message;
    EXPECT_EQ(errorOf(loaded)->message.find(folder.path().string()), 0U) << c.name;
  }
}

// An English-only model's prompt has neither language nor task (the .en
// models' ids are one lower, read from their generation_config.json).
TEST(WhisperModel, AnEnglishOnlyModelPromptsWithoutALanguage) {
  // Turns the multilingual files into an English-only model by changing three keys. The language
  // map stays in place, so what follows depends on is_multilingual and not on a missing map.
  ModelFolder folder(tinyFolder());
  folder.editJson("generation_config.json", [](auto& j) {
    j["is_multilingual"] = false;
    j["decoder_start_token_id"] = 50257;
    j["no_timestamps_token_id"] = 50362;
  });
  auto loaded = loadWhisperModel(folder.path());
  ASSERT_EQ(errorOf(loaded), nullptr) << errorOf(loaded)->message;
  const WhisperModel& model = *std::get<std::unique_ptr<WhisperModel>>(loaded);
  // Giving no language and giving English must lead to the same prompt: the start token, then the
  // no-timestamps token, with nothing between them.
  for (const std::optional<std::string_view> language :
       {std::optional<std::string_view>(), std::optional<std::string_view>("<|en|>")}) {
    auto prompt = decodingPrompt(model, language);
    ASSERT_EQ(errorOf(prompt), nullptr) << errorOf(prompt)->message;
    EXPECT_EQ(std::get<std::vector<int>>(prompt), (std::vector<int>{50257, 50362}));
  }
  // French is still in lang_to_id, yet it must be refused with a reason rather than silently
  // dropped from the prompt.
  auto french = decodingPrompt(model, "<|fr|>");
  ASSERT_NE(errorOf(french), nullptr);
  EXPECT_EQ(errorOf(french)->message, "an English-only model cannot transcribe <|fr|>");
}

}  // namespace
}  // namespace speech::whisper

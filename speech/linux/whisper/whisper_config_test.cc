// config.json and generation_config.json: the published files of a
// multilingual and an English-only model, and a table of values refused with
// their reason.
#include "speech/linux/whisper/whisper_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "speech/linux/whisper/test_model.h"

namespace speech::whisper {
namespace {

namespace fs = std::filesystem;

// ADD_FAILURE is used because the ASSERT macros need a function returning void. The test is marked
// as failed and goes on with an empty path, which the caller then fails to open.
fs::path modelFile(const char* repository, const char* name) {
  auto folder = testModelFolder(repository);
  if (const Error* error = errorOf(folder)) {
    ADD_FAILURE() << error->message;
    return {};
  }
  return std::get<fs::path>(folder) / name;
}

// Parses with exceptions on, so an unreadable or broken file throws here and ends the calling
// test.
nlohmann::json modelJson(const char* repository, const char* name) {
  return nlohmann::json::parse(std::ifstream(modelFile(repository, name)));
}

TEST(WhisperConfig, ReadsThePublishedFiles) {
  auto config = loadWhisperConfig(modelFile("openai/whisper-tiny", "config.json"));
  // The streamed message is evaluated only when the assertion fails, so the null from errorOf is
  // not dereferenced on success. The ASSERT also has to precede std::get, which throws if the
  // result holds an Error.
  ASSERT_EQ(errorOf(config), nullptr) << errorOf(config)->message;
  const auto& tiny = std::get<WhisperConfig>(config);
  EXPECT_EQ(tiny.vocabSize, 51865);
  EXPECT_EQ(tiny.numMelBins, 80);
  EXPECT_EQ(tiny.dModel, 384);
  EXPECT_EQ(tiny.encoderLayers, 4);
  EXPECT_EQ(tiny.decoderHeads, 6);
  EXPECT_EQ(tiny.decoderFfnDim, 1536);
  EXPECT_EQ(tiny.maxSourcePositions, 1500);
  EXPECT_EQ(tiny.maxTargetPositions, 448);

  auto multilingual =
      loadGenerationConfig(modelFile("openai/whisper-tiny", "generation_config.json"));
  ASSERT_EQ(errorOf(multilingual), nullptr) << errorOf(multilingual)->message;
  const auto& many = std::get<GenerationConfig>(multilingual);
  EXPECT_TRUE(many.isMultilingual);
  EXPECT_EQ(many.decoderStartTokenId, 50258);
  EXPECT_EQ(many.noTimestampsTokenId, 50363);
  EXPECT_EQ(many.eosTokenId, 50257);
  EXPECT_EQ(many.langToId.size(), 99U);
  EXPECT_EQ(many.langToId.at("<|fr|>"), 50265);
  EXPECT_EQ(many.taskToId.at("transcribe"), 50359);
  EXPECT_EQ(many.beginSuppressTokens, (std::vector<int>{220, 50257}));
  EXPECT_EQ(many.suppressTokens.size(), 88U);

  auto english =
      loadGenerationConfig(modelFile("openai/whisper-tiny.en", "generation_config.json"));
  ASSERT_EQ(errorOf(english), nullptr) << errorOf(english)->message;
  const auto& en = std::get<GenerationConfig>(english);
  // Empty langToId is accepted here because the parser asks for languages only when isMultilingual
  // is true.
  EXPECT_FALSE(en.isMultilingual);
  EXPECT_TRUE(en.langToId.empty());
  EXPECT_EQ(en.decoderStartTokenId, 50257);
  EXPECT_EQ(en.noTimestampsTokenId, 50362);
  EXPECT_EQ(en.eosTokenId, 50256);
}

// One edit to a valid file and the full message it must cause; name only labels the case in
// failure output.
struct Damage {
  const char* name;
  const char* key;
  nlohmann::json value;  // null removes the key
  const char* reason;
};

// Each case edits one key of the published file and expects its reason.
template <typename Parse>
void expectRefused(const nlohmann::json& published, const std::vector<Damage>& cases, Parse parse) {
  for (const Damage& c : cases) {
    // A fresh copy for each case keeps one edit from leaking into the next, so the message can
    // come only from the key under test.
    nlohmann::json edited = published;
    // Since null stands for removal, a case cannot test a key that is present with the value null.
    if (c.value.is_null()) {
      edited.erase(c.key);
    } else {
      edited[c.key] = c.value;
    }
    // The edited object goes back to text, so the case runs through the whole parser, just as a
    // file's content would.
    auto parsed = parse(edited.dump());
    // A failed ASSERT leaves only this function: the remaining cases are skipped, but the calling
    // test carries on after the call.
    ASSERT_NE(errorOf(parsed), nullptr) << c.name;
    EXPECT_EQ(errorOf(parsed)->message, c.reason) << c.name;
  }
}

TEST(WhisperConfig, RefusesValuesOutOfRange) {
  // The cases cover both ends of the ranges and the wrong types. 1 << 40 has 32 zero low bits, so
  // it shows that the range is checked before narrowing; 80.5 and "6" show that nothing is rounded
  // or converted.
  const std::vector<Damage> cases = {
      {"missing", "d_model", nullptr, "d_model is missing"},
      {"zero", "encoder_layers", 0, "encoder_layers 0 is not a whole number from 1 to 256"},
      {"negative", "vocab_size", -5, "vocab_size -5 is not a whole number from 1 to 1048576"},
      {"huge", "d_model", 1LL << 40, "d_model 1099511627776 is not a whole number from 1 to 65536"},
      {"a fraction", "num_mel_bins", 80.5,
       "num_mel_bins 80.5 is not a whole number from 1 to 1024"},
      {"a string", "decoder_attention_heads", "6",
       "decoder_attention_heads \"6\" is not a whole number from 1 to 65536"},
      {"another model", "model_type", "bert", "model_type \"bert\" is not whisper"},
  };
  expectRefused(modelJson("openai/whisper-tiny", "config.json"), cases, parseWhisperConfig);
  // These fail before a key is looked up: text that does not parse, such as the object without its
  // closing brace, and valid JSON that is not an object.
  for (const char* text : {"", "[]", "{\"d_model\": 384", "null"}) {
    auto parsed = parseWhisperConfig(text);
    ASSERT_NE(errorOf(parsed), nullptr) << text;
    EXPECT_EQ(errorOf(parsed)->message, "not a JSON object") << text;
  }
}

TEST(GenerationConfig, RefusesIdsThatAreNone) {
  // In these initializers {1, -2} becomes a JSON array, while {{"<|fr|>", "x"}} becomes an object,
  // because its element is a pair that starts with a string. The last cases but one rely on the
  // published file being multilingual; otherwise missing languages or a missing transcribe task
  // would be accepted.
  const std::vector<Damage> cases = {
      {"no start", "decoder_start_token_id", nullptr, "decoder_start_token_id is missing"},
      {"no end", "eos_token_id", nullptr, "eos_token_id is missing"},
      {"a negative suppressed id",
       "suppress_tokens",
       {1, -2},
       "suppress_tokens holds -2, not a token id"},
      {"suppressed ids not a list", "begin_suppress_tokens", 220,
       "begin_suppress_tokens is not a list of token ids"},
      {"a language without an id",
       "lang_to_id",
       {{"<|fr|>", "x"}},
       "lang_to_id gives <|fr|> \"x\", not a token id"},
      {"languages as a list",
       "lang_to_id",
       {1, 2},
       "lang_to_id is not a map of names to token ids"},
      {"no languages", "lang_to_id", nlohmann::json::object(),
       "a multilingual model without lang_to_id or task_to_id's transcribe"},
      {"no transcribe task",
       "task_to_id",
       {{"translate", 50358}},
       "a multilingual model without lang_to_id or task_to_id's transcribe"},
      {"multilingual as text", "is_multilingual", "yes",
       "is_multilingual \"yes\" is not true or false"},
  };
  expectRefused(modelJson("openai/whisper-tiny", "generation_config.json"), cases,
                parseGenerationConfig);
}

TEST(WhisperConfig, NamesTheFileItCouldNotRead) {
  // The parent folder is not expected to exist either, so both opens fail. The expected messages
  // hold the file name alone, without the temporary path.
  const fs::path absent = fs::temp_directory_path() / "whisper_config_test.absent" / "config.json";
  auto config = loadWhisperConfig(absent);
  ASSERT_NE(errorOf(config), nullptr);
  EXPECT_EQ(errorOf(config)->message, "config.json: cannot be read");
  auto generation = loadGenerationConfig(absent.parent_path() / "generation_config.json");
  ASSERT_NE(errorOf(generation), nullptr);
  EXPECT_EQ(errorOf(generation)->message, "generation_config.json: cannot be read");
}

}  // namespace
}  // namespace speech::whisper

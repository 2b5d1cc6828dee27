// The tokenizer against the reference's own decode of the same ids
// (golden/tokenizer.json, from make_log_mel_golden.py), its text stream, and
// vocabulary files it refuses.
#include "speech/linux/whisper/tokenizer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "speech/linux/whisper/test_model.h"

namespace speech::whisper {
namespace {

namespace fs = std::filesystem;
const fs::path kGolden = WHISPER_GOLDEN_DIR;

const nlohmann::json& golden() {
  static const nlohmann::json kFixture =
      nlohmann::json::parse(std::ifstream(kGolden / "tokenizer.json"));
  return kFixture;
}

Tokenizer loadModelTokenizer(const char* repository) {
  auto folder = testModelFolder(repository);
  if (const Error* error = errorOf(folder)) {
    ADD_FAILURE() << error->message;
    return std::get<Tokenizer>(Tokenizer::parse("{\"a\": 0}", "{}", false));
  }
  auto tokenizer = Tokenizer::load(std::get<fs::path>(folder));
  if (const Error* error = errorOf(tokenizer)) {
    ADD_FAILURE() << error->message;
    return std::get<Tokenizer>(Tokenizer::parse("{\"a\": 0}", "{}", false));
  }
  return std::get<Tokenizer>(std::move(tokenizer));
}

const Tokenizer& tiny() {
  static const Tokenizer kTokenizer = loadModelTokenizer("openai/whisper-tiny");
  return kTokenizer;
}

TEST(Tokenizer, DecodesAsTheReferenceDoes) {
  // The cases hold every cut of each sentence, so some end inside a
  // character, which both sides give as U+FFFD.
  for (const auto& c : golden()["cases"]) {
    const auto ids = c["ids"].get<std::vector<int>>();
    EXPECT_EQ(tiny().decode(ids), c["text"].get<std::string>()) << c["ids"].dump();
  }
}

TEST(Tokenizer, NamesTheSpecialAndTimestampIds) {
  for (const auto& [text, id] : golden()["specials"].items()) {
    EXPECT_EQ(tiny().specialId(text), id.get<int>()) << text;
    EXPECT_TRUE(tiny().isSpecial(id.get<int>())) << text;
    EXPECT_EQ(tiny().isTimestamp(id.get<int>()), text.find('.') != std::string::npos) << text;
  }
  EXPECT_EQ(tiny().size(), 51865);
  EXPECT_FALSE(tiny().specialId("<|xx|>").has_value());
  EXPECT_FALSE(tiny().specialId("Go").has_value());  // a word, not a special token
  EXPECT_FALSE(tiny().isSpecial(220));               // " "
  EXPECT_TRUE(tiny().isSpecial(-1));
  EXPECT_TRUE(tiny().isSpecial(tiny().size()));
}

TEST(Tokenizer, TheEnglishModelsIdsAreOneLower) {
  const Tokenizer english = loadModelTokenizer("openai/whisper-tiny.en");
  EXPECT_EQ(english.specialId("<|endoftext|>"), 50256);
  EXPECT_EQ(english.specialId("<|startoftranscript|>"), 50257);
  EXPECT_EQ(english.specialId("<|notimestamps|>"), 50362);
  EXPECT_EQ(english.decode(std::vector<int>{50257, 50362, 1514, 2651, 13, 50256}), " Go forward.");
}

TEST(TextStream, GivesACharacterCutAcrossTokensWhole) {
  // The emoji's four bytes come in three tokens; nothing shows until the
  // last, and no push ever ends in half a character or a U+FFFD.
  for (const auto& c : golden()["cases"]) {
    const auto ids = c["ids"].get<std::vector<int>>();
    TextStream stream(tiny());
    std::string shown;
    for (const int id : ids) {
      const std::string piece = stream.push(id);
      EXPECT_EQ(validUtf8(piece), piece) << c["ids"].dump();
      EXPECT_EQ(piece.find("\xEF\xBF\xBD"), std::string::npos) << c["ids"].dump();
      shown += piece;
    }
    shown += stream.finish();
    EXPECT_EQ(shown, c["text"].get<std::string>()) << c["ids"].dump();
    EXPECT_EQ(stream.finish(), "");
  }
}

TEST(TextStream, ReleasesBytesThatCanStartNothingAtOnce) {
  // vocab.json spells bytes 0x80 and 0xF0 as U+0122 and U+00F0.
  auto parsed = Tokenizer::parse(R"({"Ģ": 0, "ð": 1, "a": 2})", "{}", false);
  ASSERT_EQ(errorOf(parsed), nullptr) << errorOf(parsed)->message;
  const Tokenizer& tokenizer = std::get<Tokenizer>(parsed);
  TextStream stream(tokenizer);
  EXPECT_EQ(stream.push(0), "\xEF\xBF\xBD");  // a lone continuation byte
  EXPECT_EQ(stream.push(1), "");              // the lead of a four-byte character waits
  EXPECT_EQ(stream.push(2),
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(stream.push(1), "");
  EXPECT_EQ(stream.finish(), "\xEF\xBF\xBD");
}

TEST(Tokenizer, DecodesWholeCharactersOfIdsCutAnywhere) {
  // "é" is C3 A9, which vocab.json spells as U+00C3 and U+00A9: one id each;
  // "©Ã" holds the end of one "é" and the start of the next; "ð" (F0) can
  // only start a four-byte character.
  auto parsed = Tokenizer::parse(R"({"a": 0, "Ã": 1, "©": 2, "©Ã": 3, "ð": 4})", "{}", false);
  ASSERT_EQ(errorOf(parsed), nullptr) << errorOf(parsed)->message;
  const Tokenizer& tokenizer = std::get<Tokenizer>(parsed);
  const int endOfText = 5;  // not in the vocabulary: no bytes
  struct Case {
    std::vector<int> ids;
    std::string whole;  // decode gives the same, with U+FFFD for a cut end
  };
  const Case cases[] = {
      {{0, 1, 2}, "a\xC3\xA9"},             // "aé": nothing cut
      {{0, 1}, "a"},                        // half of "é" left out
      {{0, 1, 3}, "a\xC3\xA9"},             // the "é" that "©Ã" ends stays
      {{0, 1, 3, 2}, "a\xC3\xA9\xC3\xA9"},  // "aéé"
      {{0, 1, endOfText}, "a"},             // an id without bytes after the cut
      {{0, 4, 4}, "a\xEF\xBF\xBD"},         // an ill-formed lead stays U+FFFD
      {{2, 0},
       "\xEF\xBF\xBD"
       "a"},  // as does a lone continuation byte
      {{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tokenizer.decodeWhole(c.ids), c.whole) << ::testing::PrintToString(c.ids);
  }
}

TEST(Utf8, ReplacesEachIllFormedPartOnce) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xC3", "\xEF\xBF\xBD"},
      {"\xE0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // an overlong form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF0\x9F\x99", "\xEF\xBF\xBD"},                          // a cut emoji
      {"\xF0\x9F\x99\x82", "\xF0\x9F\x99\x82"},
      {"\xF5\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validUtf8(c.bytes), c.text) << c.bytes;
  }
}

TEST(Tokenizer, ReadsTokenizerJsonAlikeAndNamesAMissingFile) {
  auto folder = testModelFolder("openai/whisper-tiny");
  ASSERT_EQ(errorOf(folder), nullptr) << errorOf(folder)->message;
  const fs::path original = std::get<fs::path>(folder);
  const fs::path scratch =
      fs::temp_directory_path() / ("tokenizer_test." + std::to_string(::getpid()));
  fs::create_directories(scratch);
  fs::create_symlink(fs::canonical(original / "vocab.json"), scratch / "vocab.json");
  fs::create_symlink(fs::canonical(original / "tokenizer.json"), scratch / "tokenizer.json");
  auto loaded = Tokenizer::load(scratch);
  fs::remove(scratch / "tokenizer.json");
  auto missing = Tokenizer::load(scratch);
  fs::remove(scratch / "vocab.json");
  fs::create_symlink(fs::canonical(original / "added_tokens.json"), scratch / "added_tokens.json");
  auto noVocabulary = Tokenizer::load(scratch);
  fs::remove_all(scratch);
  ASSERT_EQ(errorOf(loaded), nullptr) << errorOf(loaded)->message;
  const Tokenizer& tokenizer = std::get<Tokenizer>(loaded);
  EXPECT_EQ(tokenizer.size(), tiny().size());
  for (const auto& [text, id] : golden()["specials"].items()) {
    EXPECT_EQ(tokenizer.specialId(text), id.get<int>()) << text;
    EXPECT_EQ(tokenizer.isTimestamp(id.get<int>()), tiny().isTimestamp(id.get<int>())) << text;
  }
  ASSERT_NE(errorOf(missing), nullptr);
  EXPECT_EQ(errorOf(missing)->message,
            "neither added_tokens.json nor tokenizer.json, which name the special tokens");
  ASSERT_NE(errorOf(noVocabulary), nullptr);
  EXPECT_EQ(errorOf(noVocabulary)->message, "vocab.json: cannot be read");
}

TEST(Tokenizer, RefusesFilesThatDoNotHoldAVocabulary) {
  const struct {
    const char* name;
    const char* vocab;
    const char* added;
    bool tokenizerJson;
    const char* reason;
  } cases[] = {
      {"not JSON", "{\"a\": 0", "{}", false, "vocab.json: not a JSON object of tokens"},
      {"a list", "[1, 2]", "{}", false, "vocab.json: not a JSON object of tokens"},
      {"a code point of no byte", R"({"a": 0, "€": 1})", "{}", false,
       "vocab.json: token \"€\" is not a byte-level token with an id"},
      {"a negative id", R"({"a": -1})", "{}", false, "is not a byte-level token with an id"},
      {"an id past any model", R"({"a": 9000000})", "{}", false,
       "is not a byte-level token with an id"},
      {"one id twice", R"({"a": 0, "b": 0})", "{}", false,
       "vocab.json: id 0 is given to two tokens"},
      {"an added token on a word's id", R"({"a": 0})", R"({"<|x|>": 0})", false,
       "added_tokens.json: id 0 is given to two tokens"},
      {"an added token without an id", R"({"a": 0})", R"({"<|x|>": "1"})", false,
       "added_tokens.json: token <|x|> has no id"},
      {"added tokens not JSON", R"({"a": 0})", "{", false, "added_tokens.json: not a JSON object"},
      {"tokenizer.json without its list", R"({"a": 0})", R"({"model": {}})", true,
       "tokenizer.json: no added_tokens list"},
      {"an added token without its content", R"({"a": 0})", R"({"added_tokens": [{"id": 1}]})",
       true, "tokenizer.json: an added token without its content and id"},
  };
  for (const auto& c : cases) {
    auto parsed = Tokenizer::parse(c.vocab, c.added, c.tokenizerJson);
    ASSERT_NE(errorOf(parsed), nullptr) << c.name;
    EXPECT_NE(errorOf(parsed)->message.find(c.reason), std::string::npos)
        << c.name << ": " << errorOf(parsed)->message;
  }
}

}  // namespace
}  // namespace speech::whisper

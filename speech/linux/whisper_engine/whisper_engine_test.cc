// The Whisper engine's glue: which models and language a locale gets, the
// text as lines show it, and the recognizer process's loader with
// whisper-tiny.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "speech/linux/whisper/test_model.h"
#include "speech/linux/whisper_engine/whisper_decoding.h"
#include "speech/linux/whisper_engine/whisper_languages.h"
#include "speech/linux/whisper_engine/whisper_recognizer.h"
#include "speech/models/model_files.h"
#include "speech/startup.h"

namespace speech::linux_backend {
namespace {

using models::InstalledModel;
using models::Place;

// The identifier is cut at the first of "-_.@", so "fr_FR.UTF-8" leaves "fr". The last four cases
// are refused for what the cut leaves: "" and "e" are too short, "engl" is too long and "e1" has a
// digit.
TEST(WhisperLanguage, ALocalesFirstSubtagPicksTheLanguage) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"pt-BR", "pt"},       {"pt_BR", "pt"}, {"zh-CN", "zh"},   {"zh-TW", "zh"}, {"EN-gb", "en"},
      {"fr_FR.UTF-8", "fr"}, {"de", "de"},    {"haw-US", "haw"}, {"", {}},        {"e", {}},
      {"engl-US", {}},       {"e1-US", {}},
  };
  for (const auto& [identifier, language] : cases) {
    EXPECT_EQ(whisperLanguageOf(identifier), language) << identifier;
  }
}

InstalledModel installed(const std::string& name, std::vector<std::string> languages,
                         Place place = Place::hubCache) {
  return {name, "/models/" + name, 1, std::move(languages), place};
}

// Flattens each reference to "folder language", so that one vector comparison covers which models
// were chosen, their order and the language each was given.
std::vector<std::string> folders(const std::vector<ModelReference>& references) {
  std::vector<std::string> found;
  for (const ModelReference& reference : references) {
    EXPECT_EQ(reference.engine, whisperEngineId);
    EXPECT_EQ(reference.files.size(), 1U);
    found.push_back(reference.files.front().string() + " " + reference.language);
  }
  return found;
}

// Both models list "en", so English gets two candidates in the order of the list, while "zh" is
// only in the second model's list. No model lists "de", and a locale without a language code gets
// no candidate.
TEST(WhisperCandidates, AnEnglishOnlyModelServesEnglishAlone) {
  const std::vector<InstalledModel> models = {
      installed("openai/whisper-tiny.en", {"en"}),
      installed("openai/whisper-tiny", {"en", "zh", "fr"}),
  };
  EXPECT_EQ(folders(whisperCandidates(models, {"en-GB", "en"})),
            (std::vector<std::string>{"/models/openai/whisper-tiny.en en",
                                      "/models/openai/whisper-tiny en"}));
  EXPECT_EQ(folders(whisperCandidates(models, {"zh-TW", "zh"})),
            (std::vector<std::string>{"/models/openai/whisper-tiny zh"}));
  EXPECT_TRUE(whisperCandidates(models, {"de-DE", "de"}).empty());
  EXPECT_TRUE(whisperCandidates(models, {"x", std::nullopt}).empty());
}

// Three models list "en" and two list "zh" and "fr", yet each code is expected once. The expected
// order is that of the models' own lists, not the alphabet's.
TEST(WhisperLocales, EachLanguageOnceAsItsBareCode) {
  const std::vector<InstalledModel> models = {
      installed("openai/whisper-tiny.en", {"en"}),
      installed("openai/whisper-tiny", {"en", "zh", "fr"}),
      installed("openai/whisper-base", {"en", "zh", "fr"}, Place::userFolder),
  };
  std::vector<std::string> identifiers;
  for (const Locale& locale : whisperLocales(models)) {
    EXPECT_EQ(locale.languageCode, locale.identifier);
    identifiers.push_back(locale.identifier);
  }
  EXPECT_EQ(identifiers, (std::vector<std::string>{"en", "zh", "fr"}));
}

// A mark goes only before a space or the text's end, so "3.5" keeps its point while the one after
// "euros" is dropped; full-width marks go anywhere. In " ... ?" the first two points stay, as
// another point follows each, but what is left has no letter or digit, so the result is empty.
TEST(ShownText, TrimmedAndPunctuatedAsAsked) {
  struct Case {
    const char* text;
    bool punctuate;
    const char* shown;
  };
  const std::vector<Case> cases = {
      {" Go forward ten meters.", true, "Go forward ten meters."},
      {" Go forward, ten meters! ", false, "Go forward ten meters"},
      {" It costs 3.5 euros.", false, "It costs 3.5 euros"},
      {" 你好。再见！", false, "你好再见"},
      {"   ", true, ""},
      {" .", true, ""},
      {" ... ?", false, ""},
      {" 。", true, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(shownText(c.text, c.punctuate), c.shown) << c.text;
}

// Keeps what the engine reports, in order. The engine's callbacks hold a reference to the sink, so
// a Heard must be declared before the engine and so be destroyed after it.
class Heard final : public TranscriptSink {
 public:
  void hypothesis(const std::string& text) override { hypotheses.push_back(text); }
  void utterance(const std::string& text) override { utterances.push_back(text); }
  std::vector<std::string> hypotheses;
  std::vector<std::string> utterances;
};

// ASSERT macros need a function returning void, so a missing model is recorded with ADD_FAILURE
// and the caller goes on with an empty path.
std::filesystem::path tinyFolder() {
  auto folder = whisper::testModelFolder("openai/whisper-tiny");
  if (const whisper::Error* error = whisper::errorOf(folder)) {
    ADD_FAILURE() << error->message;
    return {};
  }
  return std::get<std::filesystem::path>(folder);
}

// Maps a successful load to "", so that a test can compare success and failure alike as strings.
std::string loadError(const ModelReference& reference) {
  Heard heard;
  auto loaded = loadWhisperDecoding(reference, {}, heard);
  const auto* error = std::get_if<PlatformError>(&loaded);
  return error != nullptr ? error->localizedDescription : "";
}

TEST(LoadWhisperDecoding, RefusesWhatItCannotDecodeWithItsReason) {
  const std::filesystem::path tiny = tinyFolder();
  const std::filesystem::path empty = std::filesystem::temp_directory_path() / "whisper-empty";
  std::filesystem::create_directories(empty);
  // The number of files is checked before the disk is read, so this message is fixed and can be
  // compared whole.
  EXPECT_EQ(loadError({whisperEngineId, {}, "en"}), "Whisper: a model is one folder");
  // The rest of this message comes from the model loader, so only the prefix, and that some reason
  // follows it, are checked.
  EXPECT_TRUE(loadError({whisperEngineId, {empty}, "en"}).starts_with("Whisper: "));
  EXPECT_NE(loadError({whisperEngineId, {empty}, "en"}), "Whisper: ");
  // A language that the model has no token for.
  EXPECT_TRUE(loadError({whisperEngineId, {tiny}, "xx"}).starts_with("Whisper: "));
  // The same folder loads with a language it knows, which shows that "xx" failed for its language
  // and not for the folder.
  EXPECT_EQ(loadError({whisperEngineId, {tiny}, "fr"}), "");
  std::filesystem::remove_all(empty);
}

// Runs real audio through the engine as a caller would: load, feed in blocks, finish, then
// compare. The expected sentence keeps its full stop, so a default TextStyle must leave
// punctuation on.
TEST(LoadWhisperDecoding, GoForwardComesOutAsOneUtterance) {
  Heard heard;
  auto loaded = loadWhisperDecoding({whisperEngineId, {tinyFolder()}, "en"}, {}, heard);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<DecodingEngine>>(loaded));
  auto& engine = *std::get<std::unique_ptr<DecodingEngine>>(loaded);
  EXPECT_EQ(engine.sampleRate(), 16000.0);
  std::ifstream in(whisper::kTestData / "goforward.raw", std::ios::binary);
  // 512 samples are 32 ms at 16 kHz.
  std::vector<std::int16_t> samples(512);
  // A read that falls short of 1024 bytes fails the stream and ends the loop, so a last partial
  // block is not fed.
  while (in.read(reinterpret_cast<char*>(samples.data()),  // NOLINT: raw s16le samples
                 static_cast<std::streamsize>(samples.size() * 2))) {
    ASSERT_EQ(engine.feed(samples), std::nullopt);
  }
  ASSERT_EQ(engine.finish(), std::nullopt);
  // Whisper writes the number as digits.
  EXPECT_EQ(heard.utterances, (std::vector<std::string>{"Go forward 10 meters."}));
  // Hypotheses pass through shownText as utterances do, so the space Whisper puts before a text
  // must be gone from them too.
  for (const std::string& text : heard.hypotheses) EXPECT_FALSE(text.starts_with(' ')) << text;
}

// whisper-tiny as the model store lists it, with its own languages.
std::vector<InstalledModel> installedTiny(const std::filesystem::path& folder) {
  std::ifstream in(folder / "generation_config.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto languages = models::languagesOf(text);
  EXPECT_TRUE(languages.has_value());
  // value_or keeps a file without languages from throwing here; the expectation above has already
  // recorded the failure.
  return {{"openai/whisper-tiny", folder, 1, languages.value_or(std::vector<std::string>{}),
           Place::hubCache}};
}

// One installed model can give one candidate per row. Each row then loads the model in full,
// because only the load builds the prompt and so finds a language without a token.
TEST(LoadWhisperDecoding, EveryRowOfTheRegionTableLoadsWithAMultilingualModel) {
  const std::filesystem::path tiny = tinyFolder();
  const std::vector<InstalledModel> models = installedTiny(tiny);
  for (const auto& [language, identifier] : regionDefaults) {
    const std::vector<ModelReference> candidates =
        whisperCandidates(models, {std::string(identifier), std::string(language)});
    ASSERT_EQ(candidates.size(), 1U) << identifier;
    EXPECT_EQ(candidates.front().language, language);
    EXPECT_EQ(loadError(candidates.front()), "") << identifier;
  }
}

}  // namespace
}  // namespace speech::linux_backend

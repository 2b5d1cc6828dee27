// The choice of an on-device recognizer: the requested locale, its
// language's default region, then the supported locales by identifier.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "speech/startup.h"
#include "tests/fakes/scripted_speech.h"

namespace {

using fakes::ScriptedLocale;

// The first flag says whether a recognizer can be made for the locale, the second whether it works
// on the device. The two helpers below differ from this one only in those flags.
ScriptedLocale onDevice(const std::string& id, std::optional<std::string> language) {
  return {id, std::move(language), true, true, ""};
}
ScriptedLocale serverOnly(const std::string& id, std::optional<std::string> language) {
  return {id, std::move(language), true, false, ""};
}
// Known to the locale services, but speech recognition has no recognizer.
ScriptedLocale unsupported(const std::string& id, std::optional<std::string> language) {
  // Asking for such a locale logs a makeRecognizer call but no release, since there is no object
  // to release.
  return {id, std::move(language), false, false, ""};
}

// One set of scripted locales and the outcome of choosing among them. An empty chosen means that
// the choice must return null.
struct ChoiceCase {
  const char* name;
  std::string requested;
  std::vector<ScriptedLocale> locales;
  std::optional<std::string> chosen;
  // Recognizers made and released, in order, while choosing.
  std::vector<std::string> calls;
  friend std::ostream& operator<<(std::ostream& out, const ChoiceCase& c) { return out << c.name; }
};

// Picks the recognizer calls out of the platform's log and keeps their order, so other logged
// calls cannot disturb the comparison. A search with rfind from position 0 can only match at the
// start, which makes it a prefix test.
std::vector<std::string> recognizerCalls(const fakes::ScriptedPlatform& platform) {
  std::vector<std::string> calls;
  for (const std::string& call : platform.log()) {
    if (call.rfind("makeRecognizer ", 0) == 0 || call.rfind("release ", 0) == 0) {
      calls.push_back(call);
    }
  }
  return calls;
}

class RecognizerChoice : public testing::TestWithParam<ChoiceCase> {};

// The recognizer stays alive until the log has been compared. The chosen one therefore shows no
// release, and a release in the expected calls is always that of a rejected candidate.
TEST_P(RecognizerChoice, TriesInOrderAndReleasesWhatItDoesNotReturn) {
  const ChoiceCase& c = GetParam();
  fakes::SpeechScript script;
  script.locales = c.locales;
  fakes::ScriptedPlatform platform(script);

  std::unique_ptr<speech::Recognizer> recognizer =
      speech::onDeviceRecognizer(platform, platform.localeFromIdentifier(c.requested));

  if (c.chosen) {
    // Must be an ASSERT, since the next lines use the pointer.
    ASSERT_NE(recognizer, nullptr);
    EXPECT_TRUE(recognizer->supportsOnDeviceRecognition());
    EXPECT_EQ(recognizer->locale().identifier, *c.chosen);
  } else {
    EXPECT_EQ(recognizer, nullptr);
  }
  EXPECT_EQ(recognizerCalls(platform), c.calls);
}

// The en-GB and en-IN locales work on the device and sort before en-US, so a result of en-US for
// en-AU can only come from the table of default regions.
const std::vector<ScriptedLocale> english = {serverOnly("en-AU", "en"), onDevice("en-GB", "en"),
                                             onDevice("en-IN", "en"), onDevice("en-US", "en")};

// In sortedSupportedAfterTableFails, en-AU and the table's en-US are made and released, being
// server only. The supported locales of the language then follow in sorted order, whatever their
// order in the script: en-AU comes up a second time, because earlier tries are not skipped, and
// en-GB ends the search before en-IN. In codePointOrderNotCaseFolded, en-GB precedes en-gb because
// 'G' is 0x47 and 'g' is 0x67. Locales of another language, such as da-DK for sv-SE, are not
// tried.
INSTANTIATE_TEST_SUITE_P(
    Fallbacks, RecognizerChoice,
    testing::Values(
        ChoiceCase{"requestedOnDeviceStays", "en-GB", english, "en-GB", {"makeRecognizer en-GB"}},
        ChoiceCase{"tableBeforeEarlierSortingLocales",
                   "en-AU",
                   english,
                   "en-US",
                   {"makeRecognizer en-AU", "release en-AU", "makeRecognizer en-US"}},
        ChoiceCase{"portugalTriesBrazil",
                   "pt-PT",
                   {serverOnly("pt-PT", "pt"), onDevice("pt-BR", "pt")},
                   "pt-BR",
                   {"makeRecognizer pt-PT", "release pt-PT", "makeRecognizer pt-BR"}},
        ChoiceCase{"taiwanTriesMainland",
                   "zh-TW",
                   {onDevice("zh-HK", "zh"), serverOnly("zh-TW", "zh"), onDevice("zh-CN", "zh")},
                   "zh-CN",
                   {"makeRecognizer zh-TW", "release zh-TW", "makeRecognizer zh-CN"}},
        ChoiceCase{
            "sortedSupportedAfterTableFails",
            "en-AU",
            {onDevice("en-IN", "en"), serverOnly("en-US", "en"), serverOnly("en-AU", "en"),
             onDevice("en-GB", "en")},
            "en-GB",
            {"makeRecognizer en-AU", "release en-AU", "makeRecognizer en-US", "release en-US",
             "makeRecognizer en-AU", "release en-AU", "makeRecognizer en-GB"}},
        ChoiceCase{"languageOutsideTheTable",
                   "sv-SE",
                   {serverOnly("sv-SE", "sv"), onDevice("sv-FI", "sv"), onDevice("da-DK", "da"),
                    serverOnly("sv-AX", "sv")},
                   "sv-FI",
                   {"makeRecognizer sv-SE", "release sv-SE", "makeRecognizer sv-AX",
                    "release sv-AX", "makeRecognizer sv-FI"}},
        ChoiceCase{"codePointOrderNotCaseFolded",
                   "en-ZZ",
                   {onDevice("en-gb", "en"), serverOnly("en-US", "en"), onDevice("en-GB", "en")},
                   "en-GB",
                   {"makeRecognizer en-ZZ", "makeRecognizer en-US", "release en-US",
                    "makeRecognizer en-GB"}},
        ChoiceCase{"noLanguageCodeUsesFirstTwoCharacters",
                   "en@dialect",
                   {unsupported("en@dialect", std::nullopt), onDevice("en-US", "en")},
                   "en-US",
                   {"makeRecognizer en@dialect", "makeRecognizer en-US"}},
        ChoiceCase{"emptyIdentifierMatchesLocalesWithoutLanguage",
                   "",
                   {onDevice("en-US", "en"), onDevice("root", std::nullopt)},
                   "root",
                   {"makeRecognizer ", "makeRecognizer root"}},
        ChoiceCase{
            "nothingOnDevice",
            "sv-SE",
            {serverOnly("sv-SE", "sv"), onDevice("en-US", "en")},
            std::nullopt,
            {"makeRecognizer sv-SE", "release sv-SE", "makeRecognizer sv-SE", "release sv-SE"}},
        ChoiceCase{"unsupportedEverywhere",
                   "xx-YY",
                   {onDevice("en-US", "en")},
                   std::nullopt,
                   {"makeRecognizer xx-YY"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A miss is an empty optional, not a guess: neither a prefix ("e"), a longer code ("eng") nor
// other case ("EN") matches a row. The language sv has no row, which is why the choice cases above
// use it for the path that skips the table.
TEST(RegionDefaults, MatchWholeCodesCaseSensitively) {
  EXPECT_EQ(speech::regionDefault("en"), "en-US");
  EXPECT_EQ(speech::regionDefault("pt"), "pt-BR");
  EXPECT_EQ(speech::regionDefault("tr"), "tr-TR");
  EXPECT_EQ(speech::regionDefault("EN"), std::nullopt);
  EXPECT_EQ(speech::regionDefault("e"), std::nullopt);
  EXPECT_EQ(speech::regionDefault("eng"), std::nullopt);
  EXPECT_EQ(speech::regionDefault("sv"), std::nullopt);
  EXPECT_EQ(speech::regionDefault(""), std::nullopt);
}

// Every row of the table, spelled out here, reached as the second try.
class TableRow : public testing::TestWithParam<std::pair<std::string, std::string>> {};

// The requested region ZZ is not scripted, so the first try makes nothing and logs no release. The
// region AA works on the device and sorts before every identifier in the table, so it would win if
// the sorted search came first. For "fr" the calls must be fr-ZZ and then fr-FR, with fr-AA left
// untouched.
TEST_P(TableRow, IsTriedRightAfterTheRequestedLocale) {
  const auto& [language, identifier] = GetParam();
  fakes::SpeechScript script;
  script.locales = {onDevice(language + "-AA", language), onDevice(identifier, language)};
  fakes::ScriptedPlatform platform(script);

  const auto recognizer =
      speech::onDeviceRecognizer(platform, platform.localeFromIdentifier(language + "-ZZ"));

  ASSERT_NE(recognizer, nullptr);
  EXPECT_EQ(recognizer->locale().identifier, identifier);
  EXPECT_THAT(recognizerCalls(platform), testing::ElementsAre("makeRecognizer " + language + "-ZZ",
                                                              "makeRecognizer " + identifier));
}

// The rows repeat the table by hand so that a changed or dropped entry fails here. A new row in
// the table needs a new pair.
INSTANTIATE_TEST_SUITE_P(RegionDefaults, TableRow,
                         testing::Values(std::pair{"en", "en-US"}, std::pair{"fr", "fr-FR"},
                                         std::pair{"es", "es-ES"}, std::pair{"de", "de-DE"},
                                         std::pair{"it", "it-IT"}, std::pair{"pt", "pt-BR"},
                                         std::pair{"ar", "ar-SA"}, std::pair{"zh", "zh-CN"},
                                         std::pair{"ja", "ja-JP"}, std::pair{"ko", "ko-KR"},
                                         std::pair{"nl", "nl-NL"}, std::pair{"ru", "ru-RU"},
                                         std::pair{"tr", "tr-TR"}));

}  // namespace

/*
 * Checks how the locale is chosen from the environment, how a language code is derived from an
 * identifier, and how tags are brought to one spelling. The environment cases run as parameterised
 * tests against a map, so the variables of the machine running them have no effect.
 */
#include "speech/linux/posix_locale.h"

#include <gtest/gtest.h>

#include <map>

namespace speech::linux_backend {
namespace {

// Rows fill these fields by position: the variables that are set, then the expected identifier and
// language code.
struct EnvironmentCase {
  std::map<std::string, std::string> environment;
  std::string identifier;
  std::optional<std::string> language;
};

class CurrentLocaleTest : public testing::TestWithParam<EnvironmentCase> {};

TEST_P(CurrentLocaleTest, FollowsThePosixPrecedence) {
  const EnvironmentCase& c = GetParam();
  // A name missing from the map reads as unset, while one mapped to "" reads as set but empty; the
  // cases need both.
  Locale locale = currentLocale([&](const std::string& name) -> std::optional<std::string> {
    auto it = c.environment.find(name);
    if (it == c.environment.end()) return std::nullopt;
    return it->second;
  });
  EXPECT_EQ(locale.identifier, c.identifier);
  EXPECT_EQ(locale.languageCode, c.language);
}

// The third row sets all three variables, so LC_ALL must win; the fourth leaves it out, and
// LC_MESSAGES must beat LANG. In the "C.UTF-8" row the codeset has to go before the name is
// recognised as C.
INSTANTIATE_TEST_SUITE_P(
    Environments, CurrentLocaleTest,
    testing::Values(
        EnvironmentCase{{{"LANG", "en_US.UTF-8"}}, "en_US", "en"},
        EnvironmentCase{{{"LANG", "sv_SE.UTF-8@euro"}}, "sv_SE", "sv"},
        EnvironmentCase{
            {{"LC_ALL", "de_DE"}, {"LC_MESSAGES", "fr_FR"}, {"LANG", "sv_SE"}}, "de_DE", "de"},
        EnvironmentCase{{{"LC_MESSAGES", "fr_FR.UTF-8"}, {"LANG", "sv_SE"}}, "fr_FR", "fr"},
        // Set but empty counts as unset, as the C library treats it.
        EnvironmentCase{{{"LC_ALL", ""}, {"LANG", "pt_BR"}}, "pt_BR", "pt"},
        // C and POSIX stand for the C library's English, and must not fall
        // through to a weaker variable.
        EnvironmentCase{{{"LC_ALL", "C"}, {"LANG", "sv_SE"}}, "en_US_POSIX", "en"},
        EnvironmentCase{{{"LANG", "C.UTF-8"}}, "en_US_POSIX", "en"},
        EnvironmentCase{{{"LANG", "POSIX"}}, "en_US_POSIX", "en"},
        EnvironmentCase{{}, "en_US_POSIX", "en"}));

TEST(LocaleFromIdentifierTest, KeepsTheIdentifierAndDerivesTheLanguage) {
  struct Case {
    std::string identifier;
    std::optional<std::string> language;
  };
  // Covers both accepted lengths, two and three letters, then the rejected inputs: empty, digits
  // and a word that is too long.
  for (const Case& c :
       {Case{"en-US", "en"}, Case{"EN_us", "en"}, Case{"yue-HK", "yue"}, Case{"sv", "sv"},
        Case{"", std::nullopt}, Case{"1234", std::nullopt}, Case{"english", std::nullopt}}) {
    Locale locale = localeFromIdentifier(c.identifier);
    // The identifier must come back untouched, so "EN_us" keeps its casing although its language
    // code is lowered.
    EXPECT_EQ(locale.identifier, c.identifier);
    EXPECT_EQ(locale.languageCode, c.language) << c.identifier;
  }
}

TEST(CanonicalLanguageTagTest, SpellingsOfOneLocaleCompareEqual) {
  for (const char* spelling : {"en-US", "en_US", "EN-us", "en_us"}) {
    EXPECT_EQ(canonicalLanguageTag(spelling), "en-US") << spelling;
  }
  // Shows three casings in one tag: language lower, script title, region upper.
  EXPECT_EQ(canonicalLanguageTag("zh_hant_tw"), "zh-Hant-TW");
  EXPECT_EQ(canonicalLanguageTag("es-419"), "es-419");
  // The third subtag survives as "posix", which keeps the C library's English distinct from plain
  // "en-US".
  EXPECT_NE(canonicalLanguageTag("en_US_POSIX"), "en-US");
}

}  // namespace
}  // namespace speech::linux_backend

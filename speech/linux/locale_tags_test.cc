/*
 * Checks that locales match by whole language tag, whatever their case or separator, both when
 * picking items and when building a list without repeats.
 */
#include "speech/linux/locale_tags.h"

#include <gtest/gtest.h>

namespace speech::linux_backend {
namespace {

// Anything an engine lists with a locale: a model, say.
struct Installed {
  Locale locale;
  // Tells apart two items with the same locale, so the test can see which were picked and in what
  // order.
  int copy;
};

TEST(LocaleTagsTest, IdentifiersMatchAsLanguageTagsOnly) {
  const std::vector<Installed> installed{
      {{"en-US", "en"}, 1}, {{"fr-FR", "fr"}, 2}, {{"en-US", "en"}, 3}};
  // A bare language, another region, a POSIX variant and an empty identifier each match nothing
  // here.
  const struct {
    const char* identifier;
    std::vector<int> copies;
  } cases[] = {
      {"en-US", {1, 3}}, {"en_US", {1, 3}}, {"EN-us", {1, 3}},   {"fr_fr", {2}},
      {"en", {}},        {"en-GB", {}},     {"en_US_POSIX", {}}, {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier);
    std::vector<int> copies;
    for (const Installed& item : forLanguageTag(installed, c.identifier))
      copies.push_back(item.copy);
    EXPECT_EQ(copies, c.copies);  // in their order: the preferred copy first
  }
}

TEST(LocaleTagsTest, ALocaleIsListedOnceHoweverItIsSpelled) {
  std::vector<Locale> locales;
  // Of the five, "en_us" and "EN-US" repeat the first tag, so three remain, in the order they
  // first came.
  for (const char* identifier : {"en-US", "en_us", "fr-FR", "EN-US", "en-GB"}) {
    addLocaleOnce(locales, Locale{identifier, std::nullopt});
  }
  std::vector<std::string> identifiers;
  identifiers.reserve(locales.size());
  for (const Locale& locale : locales) identifiers.push_back(locale.identifier);
  EXPECT_EQ(identifiers, (std::vector<std::string>{"en-US", "fr-FR", "en-GB"}));
}

}  // namespace
}  // namespace speech::linux_backend

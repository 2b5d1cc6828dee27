/*
 * Compares locales by their canonical language tags, so that spelling does not matter when models
 * are matched or lists merged.
 */
#include "speech/linux/locale_tags.h"

#include <algorithm>
#include <utility>

#include "speech/linux/posix_locale.h"

namespace speech::linux_backend {

bool sameLanguageTag(const std::string& identifier, const std::string& other) {
  return canonicalLanguageTag(identifier) == canonicalLanguageTag(other);
}

void addLocaleOnce(std::vector<Locale>& locales, Locale locale) {
  if (std::none_of(locales.begin(), locales.end(), [&](const Locale& known) {
        return sameLanguageTag(known.identifier, locale.identifier);
      })) {
    // The first spelling added stays; a later match is dropped.
    locales.push_back(std::move(locale));
  }
}

}  // namespace speech::linux_backend

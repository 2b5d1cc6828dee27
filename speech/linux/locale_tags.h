// Locales compared as language tags, as every engine matches its models.
#pragma once

#include <string>
#include <vector>

#include "speech/speech_services.h"

namespace speech::linux_backend {

// Whether the two identifiers name one language tag ("en_us" and "EN-us"
// are "en-US"; "en" and "en-GB" are not).
bool sameLanguageTag(const std::string& identifier, const std::string& other);

// The items whose `locale` member is the identifier's language tag, in their
// order: the preferred one first.
template <typename Item>
std::vector<Item> forLanguageTag(const std::vector<Item>& items, const std::string& identifier) {
  std::vector<Item> matching;
  for (const Item& item : items) {
    if (sameLanguageTag(item.locale.identifier, identifier)) matching.push_back(item);
  }
  return matching;
}

// Appends the locale unless the list already has its language tag: a locale
// that several models or engines serve is listed once.
void addLocaleOnce(std::vector<Locale>& locales, Locale locale);

}  // namespace speech::linux_backend

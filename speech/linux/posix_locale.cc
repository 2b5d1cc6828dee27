/*
 * Derives locales from environment variables and identifiers, and brings the spellings of a
 * language tag to one form. Both localeFromIdentifier() and canonicalLanguageTag() build on the
 * same split into subtags; the first keeps the identifier as given, while the second rewrites its
 * separators and casing. currentLocale() picks a variable, trims its value and hands the result to
 * localeFromIdentifier().
 */
#include "speech/linux/posix_locale.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace speech::linux_backend {
namespace {

bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Works on ASCII ranges rather than std::tolower, so the result does not depend on the C locale
// the process has set.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return text;
}

std::string uppered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return text;
}

// True for an empty text, so callers test the length as well.
bool allOf(const std::string& text, bool (*test)(char)) {
  return std::all_of(text.begin(), text.end(), test);
}

// Subtags split at '-' or '_', the two separators that POSIX and BCP 47
// spellings use.
std::vector<std::string> subtags(const std::string& identifier) {
  // Starting with one empty part means front() is valid even for an empty identifier. Two
  // separators in a row give an empty part between them.
  std::vector<std::string> parts(1);
  for (char c : identifier) {
    if (c == '-' || c == '_') {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

// The casing BCP 47 recommends: language lower, script title, region upper.
std::string canonicalSubtag(const std::string& tag, bool first) {
  if (first) return lowered(tag);
  // Length and character class tell the kinds apart: "us" is taken as a region, "419" as a numeric
  // region and "hant" as a script, which becomes "Hant".
  if (tag.size() == 2 && allOf(tag, isAsciiAlpha)) return uppered(tag);
  if (tag.size() == 3 && allOf(tag, isAsciiDigit)) return tag;
  if (tag.size() == 4 && allOf(tag, isAsciiAlpha)) {
    std::string script = lowered(tag);
    script[0] = static_cast<char>(script[0] - 'a' + 'A');
    return script;
  }
  // Other subtags end up here, so "en_US_POSIX" becomes "en-US-posix".
  return lowered(tag);
}

// "en_US.UTF-8@euro" names the locale "en_US"; the codeset and the modifier
// say how text is encoded, not which language it is in.
std::string withoutCodesetAndModifier(const std::string& value) {
  // With neither mark present, find_first_of gives npos and the whole value is kept.
  return value.substr(0, value.find_first_of(".@"));
}

// The name can be empty here when the value held just a codeset, as in ".UTF-8".
bool isPosixLocale(const std::string& name) {
  return name.empty() || name == "C" || name == "POSIX";
}

}  // namespace

Locale localeFromIdentifier(const std::string& identifier) {
  Locale locale{identifier, std::nullopt};
  std::string language = subtags(identifier).front();
  // "EN_us" gives the code "en"; "english" is too long and "1234" has no letters, so they leave
  // the code unset.
  if ((language.size() == 2 || language.size() == 3) && allOf(language, isAsciiAlpha)) {
    locale.languageCode = lowered(language);
  }
  return locale;
}

Locale currentLocale(const EnvironmentLookup& lookup) {
  static constexpr std::array<const char*, 3> variables = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* name : variables) {
    std::optional<std::string> value = lookup(name);
    if (!value || value->empty()) continue;
    std::string identifier = withoutCodesetAndModifier(*value);
    // Stops the search instead of moving on: LC_ALL=C decides the locale even when LANG names
    // another language. An empty value, by contrast, was passed over above.
    if (isPosixLocale(identifier)) break;
    return localeFromIdentifier(identifier);
  }
  return localeFromIdentifier(posixLocaleIdentifier);
}

std::string canonicalLanguageTag(const std::string& identifier) {
  std::string tag;
  bool first = true;
  for (const std::string& part : subtags(identifier)) {
    if (!first) tag += '-';
    tag += canonicalSubtag(part, first);
    first = false;
  }
  return tag;
}

}  // namespace speech::linux_backend

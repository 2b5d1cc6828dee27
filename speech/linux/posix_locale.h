// Locale services from the POSIX locale environment.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "speech/speech_services.h"

namespace speech::linux_backend {

// Reads one environment variable; nullopt when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The identifier that C, POSIX and an unset environment stand for: English as
// the C library speaks it.
inline constexpr const char* posixLocaleIdentifier = "en_US_POSIX";

// A locale carrying exactly this identifier, with the language code that its
// first subtag names (two or three letters, lower-cased), if any.
Locale localeFromIdentifier(const std::string& identifier);

// The user's locale from LC_ALL, then LC_MESSAGES, then LANG (the first that
// is set and not empty); the codeset and modifier are dropped, so
// "en_US.UTF-8" gives "en_US". C, POSIX and an unset environment give
// posixLocaleIdentifier.
Locale currentLocale(const EnvironmentLookup& lookup);

// The identifier as a canonical language tag ("en_us" and "EN-us" give
// "en-US"), so that two spellings of one locale compare equal.
std::string canonicalLanguageTag(const std::string& identifier);

}  // namespace speech::linux_backend

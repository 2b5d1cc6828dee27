/*
 * Reduces a locale identifier to its language code and wraps a code as a prompt token;
 * languageToken takes its argument unchecked.
 */
#include "speech/linux/whisper_engine/whisper_languages.h"

#include <algorithm>
#include <cctype>

namespace speech::linux_backend {

std::optional<std::string> whisperLanguageOf(const std::string& identifier) {
  // Without a separator find_first_of gives npos and substr keeps the whole identifier, so "de"
  // stays "de".
  const std::string language = identifier.substr(0, identifier.find_first_of("-_.@"));
  if (language.size() < 2 || language.size() > 3) return std::nullopt;
  const bool letters = std::all_of(language.begin(), language.end(),
                                   [](unsigned char c) { return std::isalpha(c) != 0; });
  if (!letters) return std::nullopt;
  std::string lowered = language;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

std::string languageToken(const std::string& language) { return "<|" + language + "|>"; }

}  // namespace speech::linux_backend

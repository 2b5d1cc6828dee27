// How the Whisper engine names languages: a locale's language code picks the
// model's language token, and each language a model knows is one locale.
#pragma once

#include <optional>
#include <string>

namespace speech::linux_backend {

// The Whisper language code of a locale identifier: its first subtag, in
// lower case ("pt-BR" and "pt_BR" give "pt", "zh-TW" gives "zh"); nullopt
// when that is not two or three letters.
std::optional<std::string> whisperLanguageOf(const std::string& identifier);

// The language token of a multilingual model's prompt: "fr" gives "<|fr|>".
std::string languageToken(const std::string& language);

}  // namespace speech::linux_backend

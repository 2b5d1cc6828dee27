// A speech script as text, for the process-level test program, one setting a
// line:
//   speech 3                       the authorization status
//   microphone no                  refuse microphone access
//   current en-GB                  the user's current locale
//   locale en-US en on-device [own-identifier]
//   locale sv-SE sv server         supported, no on-device support
//   channels 0
//   start-error <description...>
//   result task|end <seconds> partial|final <text...>
//   error task|end <seconds> <description...>
//   answer-delay <seconds>         before the speech permission answer
// A locale's language "-" means it has none.
#pragma once

#include <istream>
#include <optional>
#include <string>

#include "tests/fakes/scripted_speech.h"

namespace fakes {

// The script, or a sentence naming the first line that does not parse.
struct ParsedScript {
  std::optional<SpeechScript> script;
  std::string problem;
};

ParsedScript parseSpeechScript(std::istream& text);

}  // namespace fakes

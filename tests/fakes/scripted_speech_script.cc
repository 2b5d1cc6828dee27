/*
 * Builds a SpeechScript from text by reading it line by line, picking the setting from a line's
 * first word and handing the rest of the word stream to the matching parser. All of them write
 * into the one script being built, so a repeated single setting overwrites the earlier one, while
 * locales and recognitions accumulate in text order. The first line refused ends the parse and the
 * half-filled script is dropped.
 */
#include "tests/fakes/scripted_speech_script.h"

#include <chrono>
#include <sstream>
#include <utility>

namespace fakes {
namespace {

// Drops white space before the text but keeps it inside and at the end; with nothing left the
// result is empty, not a failure.
std::string restOf(std::istringstream& words) {
  std::string rest;
  std::getline(words >> std::ws, rest);
  return rest;
}

std::optional<std::string> languageWord(const std::string& word) {
  if (word == "-") {
    return std::nullopt;
  }
  return word;
}

bool parseLocale(std::istringstream& words, SpeechScript& script) {
  ScriptedLocale locale;
  std::string language;
  std::string support;
  if (!(words >> locale.identifier >> language >> support)) {
    return false;
  }
  locale.languageCode = languageWord(language);
  locale.onDevice = support == "on-device";
  // Optional: without a fourth word the extraction fails and the string stays empty, so the return
  // value below ignores the stream's state.
  words >> locale.recognizerIdentifier;
  script.locales.push_back(locale);
  return support == "on-device" || support == "server";
}

bool parseRecognition(std::istringstream& words, bool isError, SpeechScript& script) {
  std::string from;
  double seconds = 0;
  if (!(words >> from >> seconds) || (from != "task" && from != "end")) {
    return false;
  }
  ScriptedRecognition call;
  call.from =
      from == "task" ? ScriptedRecognition::From::taskStart : ScriptedRecognition::From::endAudio;
  // Fractions count: 0.25 becomes 250000000 ns.
  call.after =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  if (isError) {
    call.error = restOf(words);
  } else {
    std::string kind;
    words >> kind;
    if (kind != "partial" && kind != "final") {
      return false;
    }
    call.result = speech::RecognitionResult{restOf(words), kind == "final"};
  }
  script.recognition.push_back(std::move(call));
  return true;
}

bool parseLine(const std::string& line, SpeechScript& script) {
  std::istringstream words(line);
  std::string key;
  // A successful extraction holds at least one character, so key[0] exists; blank lines fail the
  // extraction and are skipped like # lines.
  if (!(words >> key) || key[0] == '#') {
    return true;
  }
  if (key == "speech") {
    int status = 0;
    if (!(words >> status)) return false;
    // Any number: a platform may answer with a status this program does not know.
    script.speechStatus = static_cast<speech::SpeechAuthorization>(status);
    return true;
  }
  if (key == "microphone") {
    std::string answer;
    words >> answer;
    script.microphoneGranted = answer == "yes";
    return answer == "yes" || answer == "no";
  }
  if (key == "current") {
    return static_cast<bool>(words >> script.currentLocale);
  }
  if (key == "channels") {
    return static_cast<bool>(words >> script.channels);
  }
  if (key == "answer-delay") {
    double seconds = 0;
    words >> seconds;
    // Cut to whole milliseconds: 0.0015 seconds gives 1 ms.
    script.answerDelay = std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    return static_cast<bool>(words);
  }
  if (key == "start-error") {
    script.startError = restOf(words);
    return true;
  }
  if (key == "locale") {
    return parseLocale(words, script);
  }
  if (key == "result" || key == "error") {
    return parseRecognition(words, key == "error", script);
  }
  return false;
}

}  // namespace

ParsedScript parseSpeechScript(std::istream& text) {
  SpeechScript script;
  // Removes the default en-US entry, so only locales listed in the text are known.
  script.locales.clear();
  std::string line;
  for (int number = 1; std::getline(text, line); ++number) {
    if (!parseLine(line, script)) {
      return {std::nullopt, "line " + std::to_string(number) + " does not parse: " + line};
    }
  }
  return {std::move(script), ""};
}

}  // namespace fakes

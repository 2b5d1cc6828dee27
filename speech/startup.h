// The listener's start-up: the requested locale, the two permissions, the
// choice of an on-device recognizer, the ready line and the stop watcher.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "speech/listener.h"
#include "speech/speech_services.h"

namespace speech {

// Language code → the locale identifier tried for that language when the
// requested locale itself cannot be recognised on the device.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 13> regionDefaults = {{
    {"en", "en-US"},
    {"fr", "fr-FR"},
    {"es", "es-ES"},
    {"de", "de-DE"},
    {"it", "it-IT"},
    {"pt", "pt-BR"},
    {"ar", "ar-SA"},
    {"zh", "zh-CN"},
    {"ja", "ja-JP"},
    {"ko", "ko-KR"},
    {"nl", "nl-NL"},
    {"ru", "ru-RU"},
    {"tr", "tr-TR"},
}};

// The row of regionDefaults for the code, matched exactly and case-sensitively.
std::optional<std::string_view> regionDefault(std::string_view languageCode);

// A recognizer for `locale`, its language's default region or the first
// supported locale of its language (by identifier, code-point order) that
// works on the device; none when there is none. Runs on the main thread.
// Every recognizer made and not returned is released before this returns.
std::unique_ptr<Recognizer> onDeviceRecognizer(Platform& platform, const Locale& locale);

// Asks for speech-recognition permission from a worker thread; `then` runs
// once on the main queue with the status.
void authorize(Platform& platform, std::function<void(SpeechAuthorization status)> then);

// Asks for microphone access from a worker thread; `then` runs once on the
// main queue with the answer.
void microphone(Platform& platform, std::function<void(bool granted)> then);

// What one run of the program keeps until it exits.
struct Session {
  Session(Platform& platform, Locale requested);

  Platform& platform;
  const Locale requested;
  Listener listener;
};

// The locale named by the first argument, even an empty one, its ill-formed
// UTF-8 repaired to U+FFFD; the user's current locale when there is none.
// Further arguments are ignored.
Locale requestedLocale(Platform& platform, int argc, const char* const* argv);

// Creates the session for the command line and queues the start-up task on
// the main queue, which must then be run. The session must outlive the run.
std::unique_ptr<Session> launch(Platform& platform, int argc, const char* const* argv);

// The program after its output has been made line-buffered: launches, then
// serves the main queue until one of the exits ends the process.
[[noreturn]] void listenerMain(Platform& platform, int argc, const char* const* argv);

}  // namespace speech

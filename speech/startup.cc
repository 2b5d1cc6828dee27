#include "speech/startup.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "speech/protocol.h"
#include "speech/utf8_repair.h"

namespace speech {
namespace {

// The recognizer for `locale` when it works on the device; otherwise none,
// and whatever was made is released on return.
std::unique_ptr<Recognizer> onDeviceOnly(Platform& platform, const Locale& locale) {
  std::unique_ptr<Recognizer> recognizer = platform.makeRecognizer(locale);
  if (recognizer && recognizer->supportsOnDeviceRecognition()) {
    return recognizer;
  }
  return nullptr;
}

// The first `count` code points of `text` (bytes where it is not UTF-8).
std::string leadingCharacters(const std::string& text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) {
    ++end;
    while (end < text.size() && (static_cast<std::uint8_t>(text[end]) & 0xC0U) == 0x80U) {
      ++end;
    }
  }
  return text.substr(0, end);
}

std::string languageOf(const Locale& locale) {
  return locale.languageCode ? *locale.languageCode : leadingCharacters(locale.identifier, 2);
}

// Hands `answer` to `then` on the main queue at most once, however often the
// platform calls back: the start-up chain must not run twice.
template <typename Answer>
std::function<void(Answer)> onMainQueueOnce(Platform& platform, std::function<void(Answer)> then) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [&platform, answered, then = std::move(then)](Answer answer) {
    if (answered->exchange(true)) {
      return;
    }
    platform.mainQueue().async([then, answer] { then(answer); });
  };
}

// The thread touches nothing but standard input and the main queue; stop
// itself runs on the main queue like every other listener call.
void startStopWatcher(Session& session) {
  session.platform.detachThread([&platform = session.platform, &listener = session.listener] {
    platform.readLine();
    platform.mainQueue().async([&listener] { listener.stop(); });
  });
}

void chooseAndStart(Session& session) {
  Platform& platform = session.platform;
  std::unique_ptr<Recognizer> recognizer = onDeviceRecognizer(platform, session.requested);
  if (!recognizer) {
    fail(platform, std::string(codes::unavailable),
         session.requested.identifier + std::string(messages::unavailableSuffix));
  }
  if (std::optional<PlatformError> error = session.listener.start(*recognizer)) {
    fail(platform, std::string(codes::failed),
         std::string(messages::startFailedPrefix) + error->localizedDescription);
  }
  emit(readyEvent(recognizer->locale().identifier));
  startStopWatcher(session);
}

void judgeMicrophone(Session& session, bool granted) {
  if (!granted) {
    fail(session.platform, std::string(codes::denied), std::string(messages::microphoneOff));
  }
  chooseAndStart(session);
}

void judgeSpeech(Session& session, SpeechAuthorization status) {
  if (status == SpeechAuthorization::denied || status == SpeechAuthorization::restricted) {
    fail(session.platform, std::string(codes::denied), std::string(messages::speechOff));
  }
  // Not determined, or a status this program does not know: not allowed.
  if (status != SpeechAuthorization::authorized) {
    fail(session.platform, std::string(codes::denied), std::string(messages::speechNotAllowed));
  }
  microphone(session.platform, [&session](bool granted) { judgeMicrophone(session, granted); });
}

void runStartup(Session& session) {
  authorize(session.platform,
            [&session](SpeechAuthorization status) { judgeSpeech(session, status); });
}

}  // namespace

std::optional<std::string_view> regionDefault(std::string_view languageCode) {
  for (const auto& [code, identifier] : regionDefaults) {
    if (code == languageCode) {
      return identifier;
    }
  }
  return std::nullopt;
}

std::unique_ptr<Recognizer> onDeviceRecognizer(Platform& platform, const Locale& locale) {
  if (auto recognizer = onDeviceOnly(platform, locale)) {
    return recognizer;
  }
  const std::string language = languageOf(locale);
  if (const auto fallback = regionDefault(language)) {
    if (auto recognizer =
            onDeviceOnly(platform, platform.localeFromIdentifier(std::string(*fallback)))) {
      return recognizer;
    }
  }
  std::vector<Locale> supported = platform.supportedLocales();
  std::stable_sort(supported.begin(), supported.end(), [](const Locale& a, const Locale& b) {
    return a.identifier < b.identifier;  // byte order of UTF-8 is code-point order
  });
  for (const Locale& candidate : supported) {
    if (candidate.languageCode.value_or("") != language) {
      continue;
    }
    if (auto recognizer = onDeviceOnly(platform, candidate)) {
      return recognizer;
    }
  }
  return nullptr;
}

void authorize(Platform& platform, std::function<void(SpeechAuthorization status)> then) {
  auto handler = onMainQueueOnce<SpeechAuthorization>(platform, std::move(then));
  platform.detachThread(
      [&platform, handler = std::move(handler)] { platform.requestSpeechAuthorization(handler); });
}

void microphone(Platform& platform, std::function<void(bool granted)> then) {
  auto handler = onMainQueueOnce<bool>(platform, std::move(then));
  platform.detachThread(
      [&platform, handler = std::move(handler)] { platform.requestMicrophoneAccess(handler); });
}

Session::Session(Platform& platform, Locale requested)
    : platform(platform), requested(std::move(requested)), listener(platform) {}

Locale requestedLocale(Platform& platform, int argc, const char* const* argv) {
  if (argc >= 2 && argv[1] != nullptr) {
    // The argument is bytes, not necessarily UTF-8; repaired, it can still be
    // named in the "unavailable" line, the one answer the host can read.
    return platform.localeFromIdentifier(repairUtf8(argv[1]));
  }
  return platform.currentLocale();
}

std::unique_ptr<Session> launch(Platform& platform, int argc, const char* const* argv) {
  auto session = std::make_unique<Session>(platform, requestedLocale(platform, argc, argv));
  Session& running = *session;
  platform.mainQueue().async([&running] { runStartup(running); });
  return session;
}

void listenerMain(Platform& platform, int argc, const char* const* argv) {
  // Held by this frame, which never returns: the process ends through exit,
  // which destroys no locals, so no teardown races the audio threads.
  const std::unique_ptr<Session> session = launch(platform, argc, argv);
  session->platform.mainQueue().run();
  std::abort();  // not reached: the main queue never stops serving
}

}  // namespace speech

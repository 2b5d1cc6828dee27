// The platform of the shipped tuvane-speech on Linux.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "speech/audio_request.h"
#include "speech/linux/locale_tags.h"
#include "speech/linux/posix_locale.h"
#include "speech/linux/pulse/pulse_audio_engine.h"
#include "speech/linux/pulse/pulse_connection.h"
#include "speech/linux/recognizer/recognizer_process.h"
#include "speech/linux/recognizer_engine.h"
#include "speech/linux/speech_engines.h"
#include "speech/main_queue.h"
#include "speech/speech_services.h"

namespace speech {
namespace {

std::optional<std::string> environmentVariable(const std::string& name) {
  // The environment is read before any thread of ours writes it (none does).
  const char* value = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe)
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

class LinuxPlatform final : public Platform {
 public:
  LinuxPlatform() : queue_(makeMainQueue()) {
    // The on-device speech engines, preferred first.
    for (const linux_backend::SpeechEngine& engine : linux_backend::speechEngines()) {
      engines_.push_back(engine.makeEngine(environmentVariable, queue_));
    }
  }

  // Recognition runs on this machine; no audio leaves it, so there is
  // nobody to ask.
  void requestSpeechAuthorization(
      std::function<void(SpeechAuthorization status)> handler) override {
    handler(SpeechAuthorization::authorized);
  }

  // Linux has no per-program microphone switch: a program may record when the
  // audio server accepts it as a client. Only a server that turns us away
  // refuses; with no server at all the engine later reports no microphone.
  void requestMicrophoneAccess(std::function<void(bool granted)> handler) override {
    handler(linux_backend::probePulseAccess(*spare_) != linux_backend::PulseAccess::refused);
  }

  Locale currentLocale() override { return linux_backend::currentLocale(environmentVariable); }

  Locale localeFromIdentifier(const std::string& identifier) override {
    return linux_backend::localeFromIdentifier(identifier);
  }

  // The first engine with a model for the locale makes its recognizer.
  std::unique_ptr<Recognizer> makeRecognizer(const Locale& locale) override {
    for (const auto& engine : engines_) {
      if (auto recognizer = engine->makeRecognizer(locale)) return recognizer;
    }
    return nullptr;
  }

  std::vector<Locale> supportedLocales() override {
    std::vector<Locale> locales;
    for (const auto& engine : engines_) {
      for (Locale& locale : engine->supportedLocales()) {
        linux_backend::addLocaleOnce(locales, std::move(locale));
      }
    }
    return locales;
  }

  std::unique_ptr<AudioEngine> makeAudioEngine() override {
    return linux_backend::makePulseAudioEngine(spare_);
  }

  std::shared_ptr<RecognitionRequest> makeRecognitionRequest() override {
    return std::make_shared<AudioRequest>();
  }

  MainQueue& mainQueue() override { return *queue_; }

  void detachThread(std::function<void()> block) override {
    std::thread(std::move(block)).detach();
  }

  void readLine() override {
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar()) {
    }
  }

  [[noreturn]] void exit(int status) override {
    std::exit(status);  // NOLINT(concurrency-mt-unsafe): the process ends here by design
  }

 private:
  std::shared_ptr<MainQueue> queue_;
  std::shared_ptr<linux_backend::PulseConnectionSpare> spare_ =
      std::make_shared<linux_backend::PulseConnectionSpare>();
  std::vector<std::unique_ptr<linux_backend::RecognizerEngine>> engines_;
};

// The host reads standard output only, and this program never writes to
// standard error; the libraries it uses do, on their own (libpulse about a
// malformed client.conf, for one), whatever the environment holds. Pointing
// standard error at /dev/null keeps that promise for every library at once.
// Were /dev/null missing, descriptor 2 stays as it is: closing it would let
// the next file or socket opened take its number.
void silenceStandardError() {
  const int null =
      open("/dev/null", O_WRONLY | O_CLOEXEC);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  if (null < 0) return;
  if (null != STDERR_FILENO) {
    (void)dup2(null, STDERR_FILENO);
    (void)close(null);
  }
}

}  // namespace

std::unique_ptr<Platform> makePlatform() {
  silenceStandardError();
  // A host that dies or closes our standard output must not kill us with
  // SIGPIPE in the middle of a line: the write fails quietly instead, and the
  // run still ends the way it always does (the final line's exit status 0).
  (void)std::signal(SIGPIPE, SIG_IGN);
  // Before the platform starts any thread (see startRecognizerServer).
  linux_backend::startRecognizerServer(linux_backend::decodingEngines());
  return std::make_unique<LinuxPlatform>();
}

}  // namespace speech

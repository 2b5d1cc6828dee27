// A speech platform scripted per test: permissions, locales, the microphone,
// the engine's start and the recognizer's results, with a log of every call
// so tests can assert on order. It runs on virtual time by default; the
// process-level test program swaps in the real queue, stdin and exit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "speech/speech_services.h"
#include "tests/fakes/scripted_main_queue.h"

namespace fakes {

// A locale the platform knows. Supported ones get a recognizer.
struct ScriptedLocale {
  ScriptedLocale() = default;
  ScriptedLocale(std::string identifier, std::optional<std::string> languageCode,
                 bool supported = true, bool onDevice = true, std::string recognizerIdentifier = "")
      : identifier(std::move(identifier)),
        languageCode(std::move(languageCode)),
        supported(supported),
        onDevice(onDevice),
        recognizerIdentifier(std::move(recognizerIdentifier)) {}

  std::string identifier;
  std::optional<std::string> languageCode;
  bool supported = true;
  bool onDevice = true;
  // The recognizer's own spelling of its locale; empty means `identifier`.
  std::string recognizerIdentifier;
};

// One call of the result handler, a delay after the task starts or after the
// request's audio ends.
struct ScriptedRecognition {
  enum class From { taskStart, endAudio };
  From from = From::taskStart;
  std::chrono::nanoseconds after{0};
  std::optional<speech::RecognitionResult> result;
  std::optional<std::string> error;
};

struct SpeechScript {
  speech::SpeechAuthorization speechStatus = speech::SpeechAuthorization::authorized;
  bool microphoneGranted = true;
  // How many times each permission handler is called; 1 for a sound platform.
  int answersPerRequest = 1;
  std::string currentLocale = "en-US";
  std::vector<ScriptedLocale> locales = {{"en-US", "en"}};
  std::uint32_t channels = 1;
  std::optional<std::string> startError;
  std::vector<ScriptedRecognition> recognition;
  // Standard input is at end of file before anything reads it.
  bool stdinClosed = false;
  // Real time the process-level program takes to answer the speech request.
  std::chrono::milliseconds answerDelay{0};
};

class ScriptedPlatform : public speech::Platform {
 public:
  explicit ScriptedPlatform(SpeechScript script);
  ~ScriptedPlatform() override;
  ScriptedPlatform(const ScriptedPlatform&) = delete;
  ScriptedPlatform& operator=(const ScriptedPlatform&) = delete;

  void requestSpeechAuthorization(
      std::function<void(speech::SpeechAuthorization status)> handler) override;
  void requestMicrophoneAccess(std::function<void(bool granted)> handler) override;
  speech::Locale currentLocale() override;
  speech::Locale localeFromIdentifier(const std::string& identifier) override;
  std::unique_ptr<speech::Recognizer> makeRecognizer(const speech::Locale& locale) override;
  std::vector<speech::Locale> supportedLocales() override;
  std::unique_ptr<speech::AudioEngine> makeAudioEngine() override;
  std::shared_ptr<speech::RecognitionRequest> makeRecognitionRequest() override;
  speech::MainQueue& mainQueue() override;
  // A real thread, joined when the platform goes; the virtual queue waits for
  // it before running more work.
  void detachThread(std::function<void()> block) override;
  // Blocks until the test sends a line or the script closed standard input.
  void readLine() override;
  // Throws ProcessExit, which the virtual queue records and stops on.
  [[noreturn]] void exit(int status) override;

  // Test side.
  VirtualMainQueue& queue() { return virtualQueue; }
  [[nodiscard]] const VirtualMainQueue& queue() const { return virtualQueue; }
  // A line (or end of file) arrives on standard input.
  void sendStdinLine();
  // Calls the installed tap block from a capture thread of its own.
  void deliverAudio(std::uint32_t frames);
  // Every call so far, in order.
  [[nodiscard]] std::vector<std::string> log() const;
  [[nodiscard]] std::size_t appendedBuffers() const;

  // Shared with the objects the platform makes, which may outlive it.
  struct State;

 protected:
  [[nodiscard]] const SpeechScript& script() const { return scripted; }
  void record(const std::string& call);
  // The queue that results and timers go to; the virtual one by default.
  void useQueue(speech::MainQueue& queue);

 private:
  const SpeechScript scripted;
  std::shared_ptr<State> state;
  VirtualMainQueue virtualQueue;
  std::mutex stdinMutex;
  std::condition_variable stdinChanged;
  bool stdinReleased = false;
  bool readerBlocked = false;
  std::vector<std::thread> threads;
};

}  // namespace fakes

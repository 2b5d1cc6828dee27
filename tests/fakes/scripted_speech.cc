#include "tests/fakes/scripted_speech.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "speech/audio_request.h"

namespace fakes {

struct ScriptedPlatform::State {
  mutable std::mutex mutex;
  std::vector<std::string> calls;
  std::size_t appended = 0;
  // Weak: the engine owns its tap, and the tap holds the request, which
  // holds this state.
  std::weak_ptr<speech::AudioEngine::TapBlock> tap;
  speech::MainQueue* queue = nullptr;
  const std::thread::id mainThread = std::this_thread::get_id();

  // Calls made off the thread that made the platform (the test's, or the
  // program's main thread) are marked, so tests can see which thread asked.
  void record(const std::string& call) {
    const bool onMain = std::this_thread::get_id() == mainThread;
    const std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(onMain ? call : call + " [worker]");
  }
};

namespace {

using State = ScriptedPlatform::State;

std::string onOff(bool value) { return value ? "true" : "false"; }

// The real request, with its calls recorded.
class ScriptedRequest final : public speech::AudioRequest {
 public:
  explicit ScriptedRequest(std::shared_ptr<State> state) : state(std::move(state)) {}

  void setShouldReportPartialResults(bool value) override {
    state->record("shouldReportPartialResults " + onOff(value));
    AudioRequest::setShouldReportPartialResults(value);
  }
  void setRequiresOnDeviceRecognition(bool value) override {
    state->record("requiresOnDeviceRecognition " + onOff(value));
    AudioRequest::setRequiresOnDeviceRecognition(value);
  }
  void setAddsPunctuation(bool value) override {
    state->record("addsPunctuation " + onOff(value));
    AudioRequest::setAddsPunctuation(value);
  }
  void append(speech::AudioBuffer buffer) override {
    {
      const std::lock_guard<std::mutex> lock(state->mutex);
      ++state->appended;
    }
    AudioRequest::append(std::move(buffer));
  }
  void endAudio() override {
    state->record("endAudio");
    AudioRequest::endAudio();
    std::function<void()> then;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      audioEnded = true;
      then = std::move(whenEnded);
    }
    if (then) {
      then();
    }
  }

  // Runs `then` when the audio ends, or now if it already has.
  void onAudioEnd(std::function<void()> then) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      if (!audioEnded) {
        whenEnded = std::move(then);
        return;
      }
    }
    then();
  }

 private:
  std::shared_ptr<State> state;
  std::mutex mutex;
  bool audioEnded = false;
  std::function<void()> whenEnded;
};

class ScriptedTask final : public speech::RecognitionTask {};

class ScriptedRecognizer final : public speech::Recognizer {
 public:
  ScriptedRecognizer(std::shared_ptr<State> state, ScriptedLocale locale,
                     std::vector<ScriptedRecognition> recognition)
      : state(std::move(state)), scripted(std::move(locale)), recognition(std::move(recognition)) {}
  ~ScriptedRecognizer() override { state->record("release " + scripted.identifier); }
  ScriptedRecognizer(const ScriptedRecognizer&) = delete;
  ScriptedRecognizer& operator=(const ScriptedRecognizer&) = delete;

  [[nodiscard]] bool supportsOnDeviceRecognition() const override { return scripted.onDevice; }

  [[nodiscard]] speech::Locale locale() const override {
    const std::string& own =
        scripted.recognizerIdentifier.empty() ? scripted.identifier : scripted.recognizerIdentifier;
    return {own, scripted.languageCode};
  }

  // Each scripted call is a timer on the main queue holding the handler, so
  // the results keep coming after this recognizer is released.
  std::shared_ptr<speech::RecognitionTask> recognitionTask(
      std::shared_ptr<speech::RecognitionRequest> request, speech::ResultHandler handler) override {
    state->record("task " + scripted.identifier);
    speech::MainQueue& queue = *state->queue;
    std::vector<ScriptedRecognition> afterEnd;
    for (const ScriptedRecognition& call : recognition) {
      if (call.from == ScriptedRecognition::From::taskStart) {
        schedule(queue, handler, call);
      } else {
        afterEnd.push_back(call);
      }
    }
    auto* scriptedRequest = dynamic_cast<ScriptedRequest*>(request.get());
    if (scriptedRequest != nullptr && !afterEnd.empty()) {
      scriptedRequest->onAudioEnd([&queue, handler, afterEnd] {
        for (const ScriptedRecognition& call : afterEnd) {
          schedule(queue, handler, call);
        }
      });
    }
    return std::make_shared<ScriptedTask>();
  }

 private:
  static void schedule(speech::MainQueue& queue, const speech::ResultHandler& handler,
                       const ScriptedRecognition& call) {
    std::optional<speech::PlatformError> error;
    if (call.error) {
      error = speech::PlatformError{*call.error};
    }
    queue.asyncAfter(call.after,
                     [handler, result = call.result, error] { handler(result, error); });
  }

  std::shared_ptr<State> state;
  const ScriptedLocale scripted;
  const std::vector<ScriptedRecognition> recognition;
};

class ScriptedEngine final : public speech::AudioEngine {
 public:
  ScriptedEngine(std::shared_ptr<State> state, std::uint32_t channels,
                 std::optional<std::string> startError)
      : state(std::move(state)), channels(channels), startError(std::move(startError)) {}

  speech::AudioFormat inputFormat() override {
    state->record("inputFormat");
    return {sampleRate, channels};
  }
  void installTap(std::uint32_t bufferSize, speech::AudioFormat format, TapBlock block) override {
    state->record("installTap " + std::to_string(bufferSize) + " frames, " +
                  std::to_string(format.channelCount) + " channels");
    tap = std::make_shared<TapBlock>(std::move(block));
    const std::lock_guard<std::mutex> lock(state->mutex);
    state->tap = tap;
  }
  void removeTap() override {
    state->record("removeTap");
    tap.reset();
  }
  void prepare() override { state->record("prepare"); }
  std::optional<speech::PlatformError> start() override {
    state->record("start");
    if (startError) {
      return speech::PlatformError{*startError};
    }
    return std::nullopt;
  }
  void stop() override { state->record("stop"); }

 private:
  static constexpr double sampleRate = 16000;
  std::shared_ptr<State> state;
  std::shared_ptr<TapBlock> tap;
  const std::uint32_t channels;
  const std::optional<std::string> startError;
};

// The language code the locale services would derive: the leading letters
// when there are two or three of them, else none.
std::optional<std::string> derivedLanguage(const std::string& identifier) {
  const auto end = std::find_if(identifier.begin(), identifier.end(), [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) == 0;
  });
  const auto length = static_cast<std::size_t>(end - identifier.begin());
  const bool boundary = end == identifier.end() || *end == '-' || *end == '_';
  if (length >= 2 && length <= 3 && boundary) {
    return std::string(identifier.begin(), end);
  }
  return std::nullopt;
}

}  // namespace

ScriptedPlatform::ScriptedPlatform(SpeechScript script)
    : scripted(std::move(script)), state(std::make_shared<State>()) {
  state->queue = &virtualQueue;
  stdinReleased = scripted.stdinClosed;
}

ScriptedPlatform::~ScriptedPlatform() {
  sendStdinLine();
  for (std::thread& thread : threads) {
    thread.join();
  }
}

void ScriptedPlatform::useQueue(speech::MainQueue& queue) { state->queue = &queue; }

void ScriptedPlatform::record(const std::string& call) { state->record(call); }

void ScriptedPlatform::requestSpeechAuthorization(
    std::function<void(speech::SpeechAuthorization status)> handler) {
  record("requestSpeechAuthorization");
  for (int i = 0; i < scripted.answersPerRequest; ++i) {
    handler(scripted.speechStatus);
  }
}

void ScriptedPlatform::requestMicrophoneAccess(std::function<void(bool granted)> handler) {
  record("requestMicrophoneAccess");
  for (int i = 0; i < scripted.answersPerRequest; ++i) {
    handler(scripted.microphoneGranted);
  }
}

speech::Locale ScriptedPlatform::currentLocale() {
  return localeFromIdentifier(scripted.currentLocale);
}

speech::Locale ScriptedPlatform::localeFromIdentifier(const std::string& identifier) {
  for (const ScriptedLocale& known : scripted.locales) {
    if (known.identifier == identifier) {
      return {identifier, known.languageCode};
    }
  }
  return {identifier, derivedLanguage(identifier)};
}

std::unique_ptr<speech::Recognizer> ScriptedPlatform::makeRecognizer(const speech::Locale& locale) {
  record("makeRecognizer " + locale.identifier);
  for (const ScriptedLocale& known : scripted.locales) {
    if (known.supported && known.identifier == locale.identifier) {
      return std::make_unique<ScriptedRecognizer>(state, known, scripted.recognition);
    }
  }
  return nullptr;
}

std::vector<speech::Locale> ScriptedPlatform::supportedLocales() {
  record("supportedLocales");
  std::vector<speech::Locale> supported;
  for (const ScriptedLocale& known : scripted.locales) {
    if (known.supported) {
      supported.push_back({known.identifier, known.languageCode});
    }
  }
  return supported;
}

std::unique_ptr<speech::AudioEngine> ScriptedPlatform::makeAudioEngine() {
  record("makeAudioEngine");
  return std::make_unique<ScriptedEngine>(state, scripted.channels, scripted.startError);
}

std::shared_ptr<speech::RecognitionRequest> ScriptedPlatform::makeRecognitionRequest() {
  record("makeRecognitionRequest");
  return std::make_shared<ScriptedRequest>(state);
}

speech::MainQueue& ScriptedPlatform::mainQueue() { return *state->queue; }

void ScriptedPlatform::detachThread(std::function<void()> block) {
  record("detachThread");
  virtualQueue.workerStarted();
  threads.emplace_back([this, block = std::move(block)] {
    block();
    virtualQueue.workerFinished();
  });
}

void ScriptedPlatform::readLine() {
  record("readLine");
  std::unique_lock<std::mutex> lock(stdinMutex);
  if (stdinReleased) {
    return;
  }
  // Blocked on the test: the queue must not wait for this worker meanwhile.
  readerBlocked = true;
  virtualQueue.workerFinished();
  stdinChanged.wait(lock, [this] { return stdinReleased; });
}

void ScriptedPlatform::exit(int status) {
  record("exit " + std::to_string(status));
  throw ProcessExit{status};
}

void ScriptedPlatform::sendStdinLine() {
  {
    const std::lock_guard<std::mutex> lock(stdinMutex);
    if (stdinReleased) {
      return;
    }
    stdinReleased = true;
    if (readerBlocked) {
      // Busy again before the test can run the queue, so the queue waits
      // for the stop that the reader is about to submit.
      readerBlocked = false;
      virtualQueue.workerStarted();
    }
  }
  stdinChanged.notify_all();
}

void ScriptedPlatform::deliverAudio(std::uint32_t frames) {
  std::shared_ptr<speech::AudioEngine::TapBlock> tap;
  {
    const std::lock_guard<std::mutex> lock(state->mutex);
    tap = state->tap.lock();
  }
  if (!tap) {
    return;
  }
  speech::AudioBuffer buffer{{16000, scripted.channels}, {}};
  buffer.samples.resize(static_cast<std::size_t>(frames) * scripted.channels);
  std::thread capture([&tap, &buffer] { (*tap)(std::move(buffer)); });
  capture.join();
}

std::vector<std::string> ScriptedPlatform::log() const {
  const std::lock_guard<std::mutex> lock(state->mutex);
  return state->calls;
}

std::size_t ScriptedPlatform::appendedBuffers() const {
  const std::lock_guard<std::mutex> lock(state->mutex);
  return state->appended;
}

}  // namespace fakes

// The operating-system services that tuvane-speech needs, and nothing more.
//
// The listener's logic (protocol, startup, listener) talks to the machine only
// through these interfaces. The shipped program fills them with the Linux
// backend in speech/linux/ (PulseAudio capture, PocketSphinx recognition);
// the tests fill them with the scripted platform in tests/fakes/. No platform
// type appears in this header or in the logic.
//
// The calls mirror the macOS frameworks the design was first written for
// (Speech's recognizer, request and task; AVFAudio's engine and its tap;
// AVFoundation's microphone permission; the main dispatch queue), so a macOS
// backend would be a thin layer over them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace speech {

// A locale as the platform reports it: "en-US" with language code "en".
struct Locale {
  std::string identifier;
  std::optional<std::string> languageCode;
};

// The format of the microphone's samples. A channel count of 0 means there is
// nothing to record from.
struct AudioFormat {
  double sampleRate = 0;
  std::uint32_t channelCount = 0;
};

// One tap buffer: interleaved 32-bit float samples, frames × channels of them.
//
// Capture breaking off while the engine runs (the server gone, the
// microphone unplugged) reaches the tap as one last buffer whose format has
// no channels; nothing follows it. The request queues it like any other, and
// a recognizer that meets it decodes what came before, then ends the
// recognition with an error, so that the run ends with the text heard so far.
struct AudioBuffer {
  AudioFormat format;
  std::vector<float> samples;
};

// True for the buffer that says capture broke off (see AudioBuffer).
inline bool captureBrokeOff(const AudioBuffer& buffer) { return buffer.format.channelCount == 0; }

// A failure that the platform describes for a person.
struct PlatformError {
  std::string localizedDescription;
};

// The state of one recognition as the recognizer last saw it.
struct RecognitionResult {
  std::string formattedString;  // the whole best transcription so far
  bool isFinal = false;
};

// Called repeatedly, on the main queue, with a result, an error, both or
// neither.
using ResultHandler = std::function<void(const std::optional<RecognitionResult>& result,
                                         const std::optional<PlatformError>& error)>;

// What a recognizer takes from a request in one go.
struct AudioBatch {
  std::deque<AudioBuffer> buffers;
  bool ended = false;  // endAudio was called (or the wait abandoned): nothing more follows
};

// Audio fed to a recognizer, buffer by buffer, until endAudio. The listener
// writes it; any recognizer reads it through the second half, so a request
// made before the recognizer is chosen suits every recognizer
// (speech/audio_request.h holds the one implementation).
class RecognitionRequest {
 public:
  virtual ~RecognitionRequest() = default;
  // The three settings are made before a task starts on the request.
  virtual void setShouldReportPartialResults(bool value) = 0;
  virtual void setRequiresOnDeviceRecognition(bool value) = 0;
  virtual void setAddsPunctuation(bool value) = 0;
  // Called from the audio tap thread; must only queue the buffer, never block
  // on recognition.
  virtual void append(AudioBuffer buffer) = 0;
  // No more audio follows; the final result comes once what was appended is
  // decoded.
  virtual void endAudio() = 0;

  // The recognizer's side, from any thread.
  [[nodiscard]] virtual bool reportsPartialResults() const = 0;
  [[nodiscard]] virtual bool requiresOnDeviceRecognition() const = 0;
  [[nodiscard]] virtual bool addsPunctuation() const = 0;
  // Blocks until audio is queued, the audio has ended or the wait is
  // abandoned; returns everything queued so far.
  virtual AudioBatch takeAudio() = 0;
  // Wakes takeAudio for good: the recognition that reads this was abandoned.
  virtual void abandon() = 0;
};

// A running recognition. Nothing is asked of it; holding it keeps it running.
class RecognitionTask {
 public:
  virtual ~RecognitionTask() = default;
};

// A speech recognizer for one locale.
class Recognizer {
 public:
  virtual ~Recognizer() = default;
  // True when it recognizes without sending audio off the machine.
  [[nodiscard]] virtual bool supportsOnDeviceRecognition() const = 0;
  // The recognizer's own locale, which may be spelled differently from the one
  // it was asked for.
  [[nodiscard]] virtual Locale locale() const = 0;
  // Starts recognizing the request. The handler is called on the main queue.
  // The task keeps alive whatever it needs of this recognizer, so the
  // recognizer itself may be released while the task runs.
  virtual std::shared_ptr<RecognitionTask> recognitionTask(
      std::shared_ptr<RecognitionRequest> request, ResultHandler handler) = 0;
};

// The microphone: one input node whose bus 0 is tapped.
class AudioEngine {
 public:
  using TapBlock = std::function<void(AudioBuffer buffer)>;

  virtual ~AudioEngine() = default;
  // The input node's output format for bus 0.
  virtual AudioFormat inputFormat() = 0;
  // The block is called from a capture thread with buffers of bufferSize
  // frames in the given format.
  virtual void installTap(std::uint32_t bufferSize, AudioFormat format, TapBlock block) = 0;
  virtual void removeTap() = 0;
  virtual void prepare() = 0;
  // Starts capture, or says why it could not.
  virtual std::optional<PlatformError> start() = 0;
  // Ends capture at once.
  virtual void stop() = 0;
};

// The serial queue of the main thread.
class MainQueue {
 public:
  using Block = std::function<void()>;

  virtual ~MainQueue() = default;
  // Runs the block later on the main thread, after everything queued before
  // it. May be called from any thread.
  virtual void async(Block block) = 0;
  // Runs the block on the main thread once the delay has passed.
  virtual void asyncAfter(std::chrono::nanoseconds delay, Block block) = 0;
  // Serves the queue on the calling thread (the main thread) forever.
  [[noreturn]] virtual void run() = 0;
};

// The answer to a request for speech-recognition permission.
enum class SpeechAuthorization { notDetermined, denied, restricted, authorized };

// Everything the listener asks of the machine.
class Platform {
 public:
  virtual ~Platform() = default;

  // Permissions. Each handler is called exactly once, on any thread.
  virtual void requestSpeechAuthorization(
      std::function<void(SpeechAuthorization status)> handler) = 0;
  virtual void requestMicrophoneAccess(std::function<void(bool granted)> handler) = 0;

  // Locales.
  virtual Locale currentLocale() = 0;
  // A locale carrying exactly this identifier, for any string.
  virtual Locale localeFromIdentifier(const std::string& identifier) = 0;

  // Recognizers: one for the locale, or none when it is not supported.
  virtual std::unique_ptr<Recognizer> makeRecognizer(const Locale& locale) = 0;
  // The supported locales, in no particular order.
  virtual std::vector<Locale> supportedLocales() = 0;

  // The audio and recognition objects that one listener owns.
  virtual std::unique_ptr<AudioEngine> makeAudioEngine() = 0;
  virtual std::shared_ptr<RecognitionRequest> makeRecognitionRequest() = 0;

  // Threads and the process.
  virtual MainQueue& mainQueue() = 0;
  // Runs the block on a new thread that nobody joins.
  virtual void detachThread(std::function<void()> block) = 0;
  // Blocks until standard input yields one line or ends; the line is dropped.
  virtual void readLine() = 0;
  // Ends the process through the C library's exit, flushing standard output.
  [[noreturn]] virtual void exit(int status) = 0;
};

// The backend linked into the program provides this.
std::unique_ptr<Platform> makePlatform();

}  // namespace speech

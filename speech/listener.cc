#include "speech/listener.h"

#include <chrono>
#include <utility>

#include "speech/protocol.h"

namespace speech {
namespace {

constexpr std::uint32_t tapBufferFrames = 1024;
constexpr std::chrono::milliseconds graceAfterStop{2000};

}  // namespace

Listener::Listener(Platform& platform)
    : platform(platform),
      engine(platform.makeAudioEngine()),
      request(platform.makeRecognitionRequest()) {}

std::optional<PlatformError> Listener::start(Recognizer& recognizer) {
  request->setShouldReportPartialResults(true);
  request->setRequiresOnDeviceRecognition(true);
  request->setAddsPunctuation(true);

  const AudioFormat format = engine->inputFormat();
  if (format.channelCount == 0) {
    fail(platform, std::string(codes::noMic), std::string(messages::noMicrophone));
  }
  // The tap thread touches nothing but the request, which the block holds.
  engine->installTap(tapBufferFrames, format, [request = request](AudioBuffer buffer) {
    request->append(std::move(buffer));
  });
  engine->prepare();
  if (std::optional<PlatformError> error = engine->start()) {
    return error;
  }
  task = recognizer.recognitionTask(
      request, [this](const std::optional<RecognitionResult>& result,
                      const std::optional<PlatformError>& error) { handleResult(result, error); });
  return std::nullopt;
}

void Listener::stop() {
  engine->stop();
  engine->removeTap();
  // The task is left running: its final result is what the user waits for.
  request->endAudio();
  platform.mainQueue().asyncAfter(graceAfterStop, [this] { finish(); });
}

void Listener::finish() {
  platform.mainQueue().async([this] { writeFinalLine(); });
}

void Listener::handleResult(const std::optional<RecognitionResult>& result,
                            const std::optional<PlatformError>& error) {
  if (result) {
    // A result wins over an error delivered with it.
    last = result->formattedString;
    if (result->isFinal) {
      finish();
    } else {
      emit(textEvent(last, false));
    }
    return;
  }
  if (error) {
    finish();
  }
}

void Listener::writeFinalLine() {
  // Tested here, on the serial main queue, rather than in finish(): finish()
  // may be reached several times, and `last` is read only when the line is.
  if (finished) {
    return;
  }
  finished = true;
  emitFinalAndExit(platform, last);
}

}  // namespace speech

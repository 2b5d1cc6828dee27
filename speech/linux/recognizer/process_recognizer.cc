#include "speech/linux/recognizer/process_recognizer.h"

#include <thread>
#include <utility>

#include "speech/linux/recognizer/recognizer_client.h"
#include "speech/linux/recognizer/recognizer_process.h"

namespace speech::linux_backend {
namespace {

// Releasing the task abandons it: the decoding thread stops waiting for audio
// and nothing more reaches the handler.
class ProcessTask final : public RecognitionTask {
 public:
  ProcessTask(std::shared_ptr<ResultSink> sink, std::shared_ptr<RecognitionRequest> request)
      : sink_(std::move(sink)), request_(std::move(request)) {}
  ~ProcessTask() override {
    sink_->release();
    if (request_) request_->abandon();
  }
  ProcessTask(const ProcessTask&) = delete;
  ProcessTask& operator=(const ProcessTask&) = delete;

 private:
  std::shared_ptr<ResultSink> sink_;
  std::shared_ptr<RecognitionRequest> request_;
};

class ProcessRecognizer final : public Recognizer {
 public:
  ProcessRecognizer(Locale locale, std::vector<ModelReference> candidates, EngineErrors errors,
                    std::shared_ptr<MainQueue> queue)
      : locale_(std::move(locale)),
        candidates_(std::move(candidates)),
        errors_(std::move(errors)),
        queue_(std::move(queue)) {}

  [[nodiscard]] bool supportsOnDeviceRecognition() const override { return true; }

  [[nodiscard]] Locale locale() const override { return locale_; }

  std::shared_ptr<RecognitionTask> recognitionTask(std::shared_ptr<RecognitionRequest> request,
                                                   ResultHandler handler) override {
    auto sink = std::make_shared<ResultSink>(queue_, std::move(handler));
    const TextStyle style{request->addsPunctuation()};
    // The model loads only now, once the microphone is live: loading it while
    // the audio server sets up the record stream competes with the server for
    // the processor and puts off the ready line. The request keeps the audio
    // that comes in meanwhile.
    std::thread([candidates = candidates_, errors = errors_, style, request, sink] {
      transcribe(loadFirstSoundModel(candidates, style, errors.noneLoads), *request, *sink,
                 errors.stopped);
    }).detach();
    return std::make_shared<ProcessTask>(sink, request);
  }

 private:
  Locale locale_;
  std::vector<ModelReference> candidates_;  // copies of one model, preferred first
  EngineErrors errors_;
  std::shared_ptr<MainQueue> queue_;
};

}  // namespace

std::unique_ptr<Recognizer> makeProcessRecognizer(Locale locale,
                                                  std::vector<ModelReference> candidates,
                                                  EngineErrors errors,
                                                  std::shared_ptr<MainQueue> queue) {
  if (candidates.empty()) return nullptr;
  return std::make_unique<ProcessRecognizer>(std::move(locale), std::move(candidates),
                                             std::move(errors), std::move(queue));
}

}  // namespace speech::linux_backend

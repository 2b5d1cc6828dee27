#include "speech/linux/pocketsphinx/pocketsphinx_recognizer.h"

#include <algorithm>
#include <thread>
#include <utility>
#include <variant>

#include "speech/linux/data_folders.h"
#include "speech/linux/locale_tags.h"
#include "speech/linux/recognizer/recognizer_client.h"
#include "speech/linux/recognizer/recognizer_process.h"

namespace speech::linux_backend {
namespace {

// Releasing the task abandons it: the decoder thread stops waiting for audio
// and nothing more reaches the handler.
class SphinxTask final : public RecognitionTask {
 public:
  SphinxTask(std::shared_ptr<ResultSink> sink, std::shared_ptr<RecognitionRequest> request)
      : sink_(std::move(sink)), request_(std::move(request)) {}
  ~SphinxTask() override {
    sink_->release();
    if (request_) request_->abandon();
  }
  SphinxTask(const SphinxTask&) = delete;
  SphinxTask& operator=(const SphinxTask&) = delete;

 private:
  std::shared_ptr<ResultSink> sink_;
  std::shared_ptr<RecognitionRequest> request_;
};

class SphinxRecognizer final : public Recognizer {
 public:
  SphinxRecognizer(std::vector<SphinxModel> candidates, std::shared_ptr<MainQueue> queue)
      : candidates_(std::move(candidates)), queue_(std::move(queue)) {}

  [[nodiscard]] bool supportsOnDeviceRecognition() const override { return true; }

  [[nodiscard]] Locale locale() const override { return candidates_.front().locale; }

  std::shared_ptr<RecognitionTask> recognitionTask(std::shared_ptr<RecognitionRequest> request,
                                                   ResultHandler handler) override {
    auto sink = std::make_shared<ResultSink>(queue_, std::move(handler));
    // The model loads only now, once the microphone is live: loading it while
    // the audio server sets up the record stream competes with the server for
    // the processor and puts off the ready line. The request keeps the audio
    // that comes in meanwhile.
    std::thread([candidates = candidates_, request, sink] {
      transcribe(loadFirstSoundModel(candidates), *request, *sink);
    }).detach();
    return std::make_shared<SphinxTask>(sink, request);
  }

 private:
  std::vector<SphinxModel> candidates_;  // copies of one model, preferred first
  std::shared_ptr<MainQueue> queue_;
};

class SphinxEngine final : public RecognizerEngine {
 public:
  SphinxEngine(EnvironmentLookup lookup, std::shared_ptr<MainQueue> queue)
      : lookup_(std::move(lookup)), queue_(std::move(queue)) {}

  std::unique_ptr<Recognizer> makeRecognizer(const Locale& locale) override {
    return makeSphinxRecognizer(forLanguageTag(models(), locale.identifier), queue_);
  }

  std::vector<Locale> supportedLocales() override {
    std::vector<Locale> locales;
    for (const SphinxModel& model : models()) {
      // A locale installed in several data folders is one locale.
      addLocaleOnce(locales, model.locale);
    }
    return locales;
  }

 private:
  // Looked up once, on first use: the installed models do not change while
  // one dictation runs.
  const std::vector<SphinxModel>& models() {
    if (!models_) models_ = findSphinxModels(standardDataFolders(lookup_));
    return *models_;
  }

  EnvironmentLookup lookup_;
  std::shared_ptr<MainQueue> queue_;
  std::optional<std::vector<SphinxModel>> models_;
};

}  // namespace

std::unique_ptr<RecognizerEngine> makeSphinxEngine(EnvironmentLookup lookup,
                                                   std::shared_ptr<MainQueue> queue) {
  return std::make_unique<SphinxEngine>(std::move(lookup), std::move(queue));
}

std::unique_ptr<Recognizer> makeSphinxRecognizer(std::vector<SphinxModel> candidates,
                                                 std::shared_ptr<MainQueue> queue) {
  if (candidates.empty()) return nullptr;
  return std::make_unique<SphinxRecognizer>(std::move(candidates), std::move(queue));
}

}  // namespace speech::linux_backend

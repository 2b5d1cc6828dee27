#include "speech/linux/pocketsphinx_recognizer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include "speech/linux/recognizer_client.h"
#include "speech/linux/recognizer_process.h"

namespace speech::linux_backend {
namespace {

using Loaded = std::variant<LoadedRecognizer, PlatformError>;

// A recognizer process being started and loaded, waited for on a detached
// thread; whoever takes it waits for it. Nobody joins the thread, so
// releasing an unused load never blocks, and the recognizer it loaded ends
// when its connection closes.
class RecognizerLoad {
 public:
  static std::shared_ptr<RecognizerLoad> start(std::vector<SphinxModel> candidates) {
    auto load = std::make_shared<RecognizerLoad>();
    std::thread([load, candidates = std::move(candidates)] {
      Loaded loaded = loadFirstSoundModel(candidates);
      std::lock_guard lock(load->mutex_);
      load->loaded_ = std::move(loaded);
      load->done_.notify_all();
    }).detach();
    return load;
  }

  Loaded take() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return loaded_.has_value(); });
    Loaded loaded = std::move(*loaded_);
    loaded_ = PlatformError{"PocketSphinx: the model was already taken"};
    return loaded;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<Loaded> loaded_;
};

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
      : candidates_(std::move(candidates)),
        queue_(std::move(queue)),
        load_(RecognizerLoad::start(candidates_)) {}

  [[nodiscard]] bool supportsOnDeviceRecognition() const override { return true; }

  [[nodiscard]] Locale locale() const override { return candidates_.front().locale; }

  std::shared_ptr<RecognitionTask> recognitionTask(std::shared_ptr<RecognitionRequest> request,
                                                   ResultHandler handler) override {
    auto sink = std::make_shared<ResultSink>(queue_, std::move(handler));
    // The first task takes the recognizer that has been loading since this
    // was made; a later one loads its own.
    std::shared_ptr<RecognizerLoad> load =
        load_ ? std::exchange(load_, nullptr) : RecognizerLoad::start(candidates_);
    std::thread([load, request, sink] { transcribe(load->take(), *request, *sink); }).detach();
    return std::make_shared<SphinxTask>(sink, request);
  }

 private:
  std::vector<SphinxModel> candidates_;  // copies of one model, preferred first
  std::shared_ptr<MainQueue> queue_;
  std::shared_ptr<RecognizerLoad> load_;
};

class SphinxEngine final : public RecognizerEngine {
 public:
  SphinxEngine(EnvironmentLookup lookup, std::shared_ptr<MainQueue> queue)
      : lookup_(std::move(lookup)), queue_(std::move(queue)) {}

  std::unique_ptr<Recognizer> makeRecognizer(const Locale& locale) override {
    return makeSphinxRecognizer(modelsForIdentifier(models(), locale.identifier), queue_);
  }

  std::vector<Locale> supportedLocales() override {
    std::vector<Locale> locales;
    for (const SphinxModel& model : models()) {
      // A locale installed in several data folders is one locale.
      if (std::none_of(locales.begin(), locales.end(), [&](const Locale& known) {
            return known.identifier == model.locale.identifier;
          })) {
        locales.push_back(model.locale);
      }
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

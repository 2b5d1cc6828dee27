/*
 * Offers the installed PocketSphinx models as a recognizer engine. The engine finds the models,
 * narrows them to the wanted language tag and passes the matches on as references to
 * makeProcessRecognizer, together with the error texts for this engine.
 */
#include "speech/linux/pocketsphinx/pocketsphinx_recognizer.h"

#include <optional>
#include <utility>

#include "speech/linux/data_folders.h"
#include "speech/linux/locale_tags.h"
#include "speech/linux/recognizer/process_recognizer.h"

namespace speech::linux_backend {
namespace {

class SphinxEngine final : public RecognizerEngine {
 public:
  SphinxEngine(EnvironmentLookup lookup, std::shared_ptr<MainQueue> queue)
      : lookup_(std::move(lookup)), queue_(std::move(queue)) {}

  std::unique_ptr<Recognizer> makeRecognizer(const Locale& locale) override {
    // With no model for the locale the list is empty and the result null, which lets the platform
    // try its next engine.
    return makeSphinxRecognizer(forLanguageTag(models(), locale.identifier), queue_);
  }

  std::vector<Locale> supportedLocales() override {
    std::vector<Locale> locales;
    // A locale installed in several data folders is one locale.
    for (const SphinxModel& model : models()) addLocaleOnce(locales, model.locale);
    return locales;
  }

 private:
  // Looked up once, on first use: the installed models do not change while
  // one dictation runs.
  const std::vector<SphinxModel>& models() {
    // The optional tells "not looked up yet" from "none found", so an empty result is not searched
    // for again.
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

std::unique_ptr<Recognizer> makeSphinxRecognizer(const std::vector<SphinxModel>& candidates,
                                                 std::shared_ptr<MainQueue> queue) {
  if (candidates.empty()) return nullptr;
  std::vector<ModelReference> references;
  references.reserve(candidates.size());
  // The order is kept, so the preferred model stays first.
  for (const SphinxModel& model : candidates) references.push_back(referenceTo(model));
  // The engine passes candidates that share one language tag, so the first one's locale stands for
  // them all.
  const Locale& locale = candidates.front().locale;
  EngineErrors errors{
      {"PocketSphinx: no installed model for " + locale.identifier + " loads"},
      {"PocketSphinx: the recognizer stopped"},
  };
  return makeProcessRecognizer(locale, std::move(references), std::move(errors), std::move(queue));
}

}  // namespace speech::linux_backend

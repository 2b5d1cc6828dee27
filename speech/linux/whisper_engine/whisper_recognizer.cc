/*
 * Offers the installed Whisper models as recognizers for a requested locale. The engine finds the
 * models on first need, then uses one list both to tell which locales it supports and to pick the
 * candidates for a recognizer. Candidates are plain references of engine id, folder and language,
 * handed on to a process recognizer together with the queue and the error texts.
 */
#include "speech/linux/whisper_engine/whisper_recognizer.h"

#include <optional>
#include <utility>

#include "speech/linux/locale_tags.h"
#include "speech/linux/recognizer/process_recognizer.h"
#include "speech/linux/whisper_engine/whisper_languages.h"
#include "speech/models/model_choice.h"
#include "speech/models/model_folders.h"

namespace speech::linux_backend {
namespace {

class WhisperEngine final : public RecognizerEngine {
 public:
  WhisperEngine(EnvironmentLookup lookup, std::shared_ptr<MainQueue> queue)
      : lookup_(std::move(lookup)), queue_(std::move(queue)) {}

  std::unique_ptr<Recognizer> makeRecognizer(const Locale& locale) override {
    std::vector<ModelReference> candidates = whisperCandidates(models(), locale);
    // Empty both when the locale has no Whisper language and when no installed model knows that
    // language; the caller gets null for either.
    if (candidates.empty()) return nullptr;
    EngineErrors errors{
        {"Whisper: no installed model for " + locale.identifier + " loads"},
        {"Whisper: the recognizer stopped"},
    };
    // The ready line names the locale the host asked for, not the model's
    // bare language.
    return makeProcessRecognizer(locale, std::move(candidates), std::move(errors), queue_);
  }

  std::vector<Locale> supportedLocales() override { return whisperLocales(models()); }

 private:
  // Looked up once, on first use: the installed models do not change while
  // one dictation runs.
  const std::vector<models::InstalledModel>& models() {
    // The optional tells "not looked up" from "looked up, none found", so an empty result is not
    // searched for again. It is filled once, so the returned reference stays good as long as the
    // engine lives.
    if (!models_) models_ = models::installedModels(lookup_, models::dataFolders(lookup_));
    return *models_;
  }

  EnvironmentLookup lookup_;
  std::shared_ptr<MainQueue> queue_;
  std::optional<std::vector<models::InstalledModel>> models_;
};

}  // namespace

std::vector<ModelReference> whisperCandidates(const std::vector<models::InstalledModel>& installed,
                                              const Locale& locale) {
  std::vector<ModelReference> references;
  const std::optional<std::string> language = whisperLanguageOf(locale.identifier);
  if (!language) return references;
  // The order of modelsForLanguage is kept, as it is the order of preference.
  for (const models::InstalledModel& model : models::modelsForLanguage(installed, *language)) {
    references.push_back({whisperEngineId, {model.folder}, *language});
  }
  return references;
}

std::vector<Locale> whisperLocales(const std::vector<models::InstalledModel>& installed) {
  std::vector<Locale> locales;
  for (const models::InstalledModel& model : installed) {
    for (const std::string& language : model.languages) {
      // Several models may share a language; two that both know "en" give one locale, at the place
      // of the first.
      addLocaleOnce(locales, Locale{language, language});
    }
  }
  return locales;
}

std::unique_ptr<RecognizerEngine> makeWhisperEngine(EnvironmentLookup lookup,
                                                    std::shared_ptr<MainQueue> queue) {
  return std::make_unique<WhisperEngine>(std::move(lookup), std::move(queue));
}

}  // namespace speech::linux_backend

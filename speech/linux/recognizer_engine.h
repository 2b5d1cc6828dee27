// One speech engine of the Linux platform. The platform asks its engines in
// turn, so another on-device recognizer is a folder of its own that makes a
// RecognizerEngine, plus one line in the platform's list of engines.
#pragma once

#include <memory>
#include <vector>

#include "speech/speech_services.h"

namespace speech::linux_backend {

class RecognizerEngine {
 public:
  virtual ~RecognizerEngine() = default;
  // A recognizer for the locale, or none when this engine has no model for it.
  virtual std::unique_ptr<Recognizer> makeRecognizer(const Locale& locale) = 0;
  // The locales this engine has models for, each once.
  virtual std::vector<Locale> supportedLocales() = 0;
};

}  // namespace speech::linux_backend

// One speech engine of the Linux platform, as the listener sees it. The
// platform asks its engines in turn, in the order of the engine table
// (speech_engines.cc), so another on-device recognizer is a folder of its
// own that makes a RecognizerEngine, plus one row in that table.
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

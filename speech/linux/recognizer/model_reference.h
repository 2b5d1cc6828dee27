// What the listener tells a recognizer process to load: plain data that any
// engine's models fit, so the process and its wire know no engine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace speech::linux_backend {

// One installed model of one engine.
struct ModelReference {
  std::string engine;                        // the engine's id in the engine table
  std::vector<std::filesystem::path> files;  // the model's files, in the engine's own order
  std::string language;                      // the language tag to decode ("en-US")
};

// How an engine writes the text it reports.
struct TextStyle {
  bool punctuate = true;  // capitals and full stops, as the request's addsPunctuation asks
};

}  // namespace speech::linux_backend

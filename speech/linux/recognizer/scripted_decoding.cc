/*
 * Loads a script into a decoding engine that recognizes loudness instead of speech. readScript
 * carries out the load-time lines as it meets them and collects the rest in a Script. The engine
 * then runs each sample through hear, which adds words to the current utterance and closes it
 * after enough quiet, while feed reports changed text and finish closes whatever is left.
 */
#include "speech/linux/recognizer/scripted_decoding.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace speech::linux_backend {
namespace {

struct Script {
  double rate = 16000;
  std::vector<std::string> words;
  bool crashAtEnd = false;
};

// Keeps a reference to the sink, which must therefore outlive the engine. current_ holds the words
// of the open utterance and reported_ the last hypothesis sent for it; endUtterance clears both
// together.
class ScriptedDecoding final : public DecodingEngine {
 public:
  ScriptedDecoding(Script script, TextStyle style, TranscriptSink& sink)
      : script_(std::move(script)), style_(style), sink_(sink) {}

  [[nodiscard]] double sampleRate() const override { return script_.rate; }

  std::optional<PlatformError> feed(std::span<const std::int16_t> samples) override {
    // Widening to int before taking the magnitude lets -32768 become 32768, which does not fit in
    // 16 bits.
    for (const std::int16_t sample : samples) hear(std::abs(static_cast<int>(sample)));
    const std::string text = this->text(false);
    // Compared once per call, so two words within one feed give a single hypothesis. After an
    // utterance ends both strings are empty and nothing is sent.
    if (text != reported_) sink_.hypothesis(reported_ = text);
    return std::nullopt;
  }

  std::optional<PlatformError> finish() override {
    // Once all audio has been read: a process that ends with messages unread
    // resets its connection, and what it sent before may then be lost.
    if (script_.crashAtEnd) std::abort();
    // Unlike the pause check in hear, this reports an utterance even when no word is open, with
    // empty text.
    endUtterance();
    return std::nullopt;
  }

 private:
  void hear(int level) {
    // Two thresholds keep a word from being counted twice: it starts at 8192 and ends only below
    // 2048. Levels between them change no word state but do restart the quiet count.
    if (level >= 8192 && !inWord_) {
      inWord_ = true;
      // Bursts beyond the script's last word are counted but add no text.
      if (heard_ < script_.words.size()) current_.push_back(script_.words[heard_]);
      ++heard_;
    } else if (level < 2048) {
      inWord_ = false;
      ++quiet_;
    }
    if (level >= 2048) quiet_ = 0;
    // At 16000 Hz the limit is 5333.3, so the 5334th quiet sample in a row ends the utterance.
    // Requiring an open word keeps longer silence from ending it again.
    if (!current_.empty() && static_cast<double>(quiet_) > script_.rate / 3) endUtterance();
  }

  void endUtterance() {
    sink_.utterance(text(true));
    current_.clear();
    reported_.clear();
  }

  [[nodiscard]] std::string text(bool closed) const {
    std::string text;
    for (const std::string& word : current_) text += (text.empty() ? "" : " ") + word;
    if (style_.punctuate && !text.empty()) {
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
      if (closed) text += '.';
    }
    return text;
  }

  Script script_;
  TextStyle style_;
  TranscriptSink& sink_;
  std::vector<std::string> current_;
  std::string reported_;
  std::size_t heard_ = 0;
  std::size_t quiet_ = 0;
  bool inWord_ = false;
};

// The script's settings; a failure to load is the error.
std::variant<Script, PlatformError> readScript(const ModelReference& model) {
  if (model.files.size() != 1) return PlatformError{"Scripted: a model is one script"};
  std::ifstream file(model.files.front());
  if (!file) return PlatformError{"Scripted: no script at " + model.files.front().string()};
  Script script;
  for (std::string line; std::getline(file, line);) {
    // "load fail no model" splits into key "load", value "fail" and rest "no model"; the rest
    // keeps its inner spaces.
    std::istringstream fields(line);
    std::string key;
    std::string value;
    fields >> key >> value;
    std::string rest;
    std::getline(fields >> std::ws, rest);
    if (key == "rate") script.rate = std::stod(value);
    if (key == "word") script.words.push_back(value);
    if (key == "crash" && value == "at" && rest == "end") script.crashAtEnd = true;
    if (key == "load" && value == "fail") return PlatformError{"Scripted: " + rest};
    if (key == "load" && value == "crash") std::abort();
    if (key == "load" && value == "exit") std::exit(1);  // NOLINT(concurrency-mt-unsafe)
    if (key == "probe" && value == "network") {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      if (fd >= 0) {
        (void)close(fd);
        return PlatformError{"Scripted: a network socket opened"};
      }
    }
  }
  return script;
}

}  // namespace

std::variant<std::unique_ptr<DecodingEngine>, PlatformError> loadScriptedDecoding(
    const ModelReference& model, TextStyle style, TranscriptSink& sink) {
  auto script = readScript(model);
  if (auto* error = std::get_if<PlatformError>(&script)) return std::move(*error);
  return std::make_unique<ScriptedDecoding>(std::move(std::get<Script>(script)), style, sink);
}

}  // namespace speech::linux_backend

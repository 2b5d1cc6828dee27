// The platform of tuvane-speech-scripted: the shipped entry (speech/main.cc)
// and logic over the scripted speech services, but with the real main queue,
// real threads, the real standard input and the C library's exit, so tests
// can watch the process as the host does. The script's path comes from
// TUVANE_SPEECH_SCRIPT, which only this test program reads.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "speech/main_queue.h"
#include "speech/speech_services.h"
#include "tests/fakes/scripted_speech.h"
#include "tests/fakes/scripted_speech_script.h"

namespace {

class ProcessPlatform final : public fakes::ScriptedPlatform {
 public:
  explicit ProcessPlatform(fakes::SpeechScript script)
      : ScriptedPlatform(std::move(script)), realQueue(speech::makeMainQueue()) {
    useQueue(*realQueue);
  }

  speech::MainQueue& mainQueue() override { return *realQueue; }

  void requestSpeechAuthorization(
      std::function<void(speech::SpeechAuthorization status)> handler) override {
    std::this_thread::sleep_for(script().answerDelay);
    ScriptedPlatform::requestSpeechAuthorization(std::move(handler));
  }

  void detachThread(std::function<void()> block) override {
    record("detachThread");
    std::thread(std::move(block)).detach();
  }

  void readLine() override {
    std::string line;
    std::getline(std::cin, line);
  }

  [[noreturn]] void exit(int status) override {
    std::exit(status);  // NOLINT(concurrency-mt-unsafe): the one exit, as in the shipped program
  }

 private:
  std::unique_ptr<speech::MainQueue> realQueue;
};

// A broken test setup, not a run of the program: say so and use a status the
// program itself never has.
[[noreturn]] void setupError(const std::string& problem) {
  std::cerr << "tuvane-speech-scripted: " << problem << '\n';
  std::_Exit(125);
}

}  // namespace

std::unique_ptr<speech::Platform> speech::makePlatform() {
  const char* path = std::getenv("TUVANE_SPEECH_SCRIPT");  // NOLINT(concurrency-mt-unsafe)
  if (path == nullptr) {
    setupError("TUVANE_SPEECH_SCRIPT is not set");
  }
  std::ifstream file(path);
  if (!file) {
    setupError(std::string("cannot read ") + path);
  }
  fakes::ParsedScript parsed = fakes::parseSpeechScript(file);
  if (!parsed.script) {
    setupError(parsed.problem);
  }
  return std::make_unique<ProcessPlatform>(std::move(*parsed.script));
}

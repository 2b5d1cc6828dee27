// One run of the listener on the scripted platform and virtual time: the
// program's start-up as the shipped entry performs it, then the test moves
// the clock and reads the lines and the exit status.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "speech/startup.h"
#include "tests/fakes/scripted_speech.h"
#include "tests/speech/captured_lines.h"

namespace speechtest {

using std::chrono::milliseconds;

class SpeechRun {
 public:
  // Launches with the command-line arguments after the program name and runs
  // every block due at time zero.
  explicit SpeechRun(fakes::SpeechScript script, const std::vector<std::string>& args = {})
      : platform(std::move(script)) {
    std::vector<const char*> argv = {"tuvane-speech"};
    for (const std::string& arg : args) {
      argv.push_back(arg.c_str());
    }
    session = speech::launch(platform, static_cast<int>(argv.size()), argv.data());
    platform.queue().runUntilIdle();
  }

  void advanceBy(std::chrono::nanoseconds delta) { platform.queue().advanceBy(delta); }
  // A line on standard input, then every block that follows at once.
  void sendStdinLine() {
    platform.sendStdinLine();
    platform.queue().runUntilIdle();
  }

  [[nodiscard]] std::vector<std::string> lines() const { return captured.lines(); }
  [[nodiscard]] std::optional<int> exitStatus() const { return platform.queue().exitStatus(); }
  [[nodiscard]] std::optional<std::chrono::nanoseconds> exitTime() const {
    return platform.queue().exitTime();
  }
  [[nodiscard]] std::vector<std::string> log() const { return platform.log(); }
  [[nodiscard]] bool called(const std::string& call) const {
    const std::vector<std::string> calls = log();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }

  fakes::ScriptedPlatform& scripted() { return platform; }

 private:
  const CapturedLines captured;
  fakes::ScriptedPlatform platform;
  std::unique_ptr<speech::Session> session;
};

// The expected bytes of each kind of line, without the line feed.
inline std::string readyLine(const std::string& locale) {
  return R"({"ready":true,"locale":")" + locale + "\"}";
}
inline std::string partialLine(const std::string& text) {
  return R"({"text":")" + text + R"(","final":false})";
}
inline std::string finalLine(const std::string& text) {
  return R"({"text":")" + text + R"(","final":true})";
}
inline std::string errorLine(const std::string& code, const std::string& message) {
  return R"({"error":")" + message + R"(","code":")" + code + "\"}";
}

}  // namespace speechtest

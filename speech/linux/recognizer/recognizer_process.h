// The recognizer runs in a process of its own: an engine's model is data
// from disk that nothing else checks, and an engine library may exit or
// crash on a malformed one (PocketSphinx calls exit(1) on many and crashes
// inside ps_init on others). The process loads one model with its engine's
// loader, and then decodes the audio the listener streams to it, so the copy
// that passed the engine's checks is the one that decodes and the model is
// loaded once. It reaches nothing but its one connection: it cannot open a
// network socket.
#pragma once

#include <sys/types.h>

#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "speech/linux/recognizer/decoding_engine.h"
#include "speech/linux/recognizer/model_reference.h"
#include "speech/speech_services.h"

namespace speech::linux_backend {

// Forks the recognizer server: a process that forks one recognizer per model
// asked for. Call it while this process has a single thread, first thing in
// main: a child forked later, while another thread holds a lock (the
// allocator's, under a sanitizer), could wait for that lock forever, and only
// a process forked with one thread is free of that. The server leaves the
// host's pipes alone and ends when this process does. Calling it again does
// nothing. Every recognizer process loads its model with the row of
// `engines` that the model names; the table is kept for the recognizers this
// process forks itself.
void startRecognizerServer(std::span<const DecodingEngineRow> engines);

// Why a recognizer did not load its model: the engine's reason, or empty when
// the process ended without one (it crashed, or its engine exited).
struct NotLoaded {
  std::string reason;
};

// The listener's end of one recognizer process.
class RecognizerConnection {
 public:
  // A recognizer for the model, forked by the server, or by this process when
  // there is no server (never started, or gone); none when no process could
  // be made. It has not loaded the model yet: see waitUntilLoaded.
  static std::unique_ptr<RecognizerConnection> start(const ModelReference& model, TextStyle style);
  ~RecognizerConnection();
  RecognizerConnection(const RecognizerConnection&) = delete;
  RecognizerConnection& operator=(const RecognizerConnection&) = delete;

  // Waits for the model to load; the sample rate the recognizer expects, or
  // why not when the model did not load, failed its checks or crashed the
  // recognizer (which is then gone).
  std::variant<double, NotLoaded> waitUntilLoaded();
  // The connection's socket, for wire::send and wire::receive from two
  // threads at most: one that sends and one that receives.
  [[nodiscard]] int socket() const { return socket_; }

 private:
  RecognizerConnection(int socket, pid_t child) : socket_(socket), child_(child) {}

  int socket_;
  pid_t child_;  // ours to reap; -1 when the server forked it
};

// A loaded recognizer for the first candidate that loads and passes its
// checks; a candidate that fails is passed over for the next, in a fresh
// process. `noneLoads` is the error, in the engine's words, when none does.
struct LoadedRecognizer {
  std::unique_ptr<RecognizerConnection> connection;
  double sampleRate = 0;
};
std::variant<LoadedRecognizer, PlatformError> loadFirstSoundModel(
    const std::vector<ModelReference>& candidates, TextStyle style, const PlatformError& noneLoads);

}  // namespace speech::linux_backend

// The recognizer runs in a process of its own: PocketSphinx calls exit(1) on
// many malformed model files and crashes inside ps_init on others, and a
// model is data from disk that nothing else checks. The process loads one
// model, checks it, and then decodes the audio the listener streams to it,
// so the copy that passed the checks is the one that decodes and the model
// is loaded once. It reaches nothing but its one connection: it cannot open a
// network socket.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "speech/linux/pocketsphinx/sphinx_models.h"
#include "speech/linux/recognizer/recognizer_wire.h"
#include "speech/speech_services.h"

namespace speech::linux_backend {

// Forks the recognizer server: a process that forks one recognizer per model
// asked for. Call it while this process has a single thread, first thing in
// main: a child forked later, while another thread holds a lock (the
// allocator's, under a sanitizer), could wait for that lock forever, and only
// a process forked with one thread is free of that. The server leaves the
// host's pipes alone and ends when this process does. Calling it again does
// nothing.
void startRecognizerServer();

// The listener's end of one recognizer process.
class RecognizerConnection {
 public:
  // A recognizer for the model, forked by the server, or by this process when
  // there is no server (never started, or gone); none when no process could
  // be made. It has not loaded the model yet: see waitUntilLoaded.
  static std::unique_ptr<RecognizerConnection> start(const SphinxModel& model);
  ~RecognizerConnection();
  RecognizerConnection(const RecognizerConnection&) = delete;
  RecognizerConnection& operator=(const RecognizerConnection&) = delete;

  // Waits for the model to load; the sample rate the recognizer expects, or
  // nothing when the model did not load, failed its checks or crashed the
  // recognizer (which is then gone).
  std::optional<double> waitUntilLoaded();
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
// process.
struct LoadedRecognizer {
  std::unique_ptr<RecognizerConnection> connection;
  double sampleRate = 0;
};
std::variant<LoadedRecognizer, PlatformError> loadFirstSoundModel(
    const std::vector<SphinxModel>& candidates);

}  // namespace speech::linux_backend

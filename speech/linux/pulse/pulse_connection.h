// A client connection to the PulseAudio server, with its own event thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "speech/speech_services.h"

struct pa_threaded_mainloop;
struct pa_context;

namespace speech::linux_backend {

// How long any one exchange with the server may take before it counts as
// failed; a server that accepts the socket and then hangs must not hang us.
inline constexpr std::chrono::milliseconds pulseReplyLimit{5000};

// Owns a threaded main loop and a context connected on it. Every call into
// libpulse on the context must hold the loop's lock (see Lock).
class PulseConnection {
 public:
  // Connects to the server of the environment (PULSE_SERVER, client.conf or
  // the user's runtime folder), never spawning one.
  static std::variant<std::unique_ptr<PulseConnection>, PlatformError> open();
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Holds the loop's lock for its scope.
  class Lock {
   public:
    explicit Lock(PulseConnection& connection);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  [[nodiscard]] pa_context* context() const { return context_; }
  [[nodiscard]] pa_threaded_mainloop* loop() const { return loop_; }
  // With the lock held: waits until done() or the limit passes; libpulse
  // callbacks wake the wait by signalling the loop. False on time out.
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);
  // PulseAudio's own text for the context's last error.
  [[nodiscard]] std::string lastError() const;

 private:
  PulseConnection();

  pa_threaded_mainloop* loop_;
  pa_context* context_ = nullptr;
};

// A connection opened ahead of need, handed over once: the access probe's
// connection becomes the microphone's, which saves a second handshake with
// the server on the way to the ready line. Safe to use from any thread.
class PulseConnectionSpare {
 public:
  void offer(std::unique_ptr<PulseConnection> connection);
  // The spare connection, if one is on offer; then nothing until the next offer.
  std::unique_ptr<PulseConnection> take();

 private:
  std::mutex mutex_;
  std::unique_ptr<PulseConnection> connection_;
};

// What the server says about this process as a recording client.
enum class PulseAccess { granted, refused, unreachable };

// Connects once: refused when the server turns the client away (for example
// an authentication cookie that does not match). A granted connection is
// offered to the spare.
PulseAccess probePulseAccess(PulseConnectionSpare& spare);

}  // namespace speech::linux_backend

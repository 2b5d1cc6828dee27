/*
 * Runs a libpulse context on a threaded main loop and turns its callbacks into blocking waits with
 * a limit. Opening starts the event thread, then holds the loop's lock while it connects;
 * callbacks on that thread signal the loop, and the waiting thread wakes to test its condition
 * again. The access probe opens a connection the same way and leaves it in the spare, which has a
 * mutex of its own, apart from the loop's lock.
 */
#include "speech/linux/pulse/pulse_connection.h"

#include <pulse/pulseaudio.h>

namespace speech::linux_backend {
namespace {

void signalLoop(pa_context* /*context*/, void* loop) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
}

void signalOnTimer(pa_mainloop_api* /*api*/, pa_time_event* /*event*/, const timeval* /*tv*/,
                   void* flag) {
  auto* timedOut = static_cast<std::pair<pa_threaded_mainloop*, bool>*>(flag);
  timedOut->second = true;
  pa_threaded_mainloop_signal(timedOut->first, 0);
}

// Failed and terminated count as settled too, so a refused connection ends the wait at once
// instead of at the limit.
bool contextSettled(pa_context* context) {
  pa_context_state_t state = pa_context_get_state(context);
  return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

}  // namespace

PulseConnection::PulseConnection() : loop_(pa_threaded_mainloop_new()) {}

PulseConnection::~PulseConnection() {
  if (context_ != nullptr) {
    {
      // This lock must be released before the loop is stopped below: stopping joins the event
      // thread, which needs the lock to finish.
      Lock lock(*this);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
    }
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

std::variant<std::unique_ptr<PulseConnection>, PlatformError> PulseConnection::open() {
  std::unique_ptr<PulseConnection> connection(new PulseConnection());
  if (connection->loop_ == nullptr || pa_threaded_mainloop_start(connection->loop_) < 0) {
    return PlatformError{"PulseAudio: the client's event thread could not start"};
  }
  // Declared after the connection, so an early return unlocks first, before the connection's
  // destructor takes the lock and stops the loop.
  Lock lock(*connection);
  connection->context_ =
      pa_context_new(pa_threaded_mainloop_get_api(connection->loop_), "tuvane-speech");
  pa_context* context = connection->context_;
  if (context == nullptr) return PlatformError{"PulseAudio: out of memory"};
  pa_context_set_state_callback(context, signalLoop, connection->loop_);
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return PlatformError{connection->lastError()};
  }
  if (!connection->waitFor([context] { return contextSettled(context); }, pulseReplyLimit)) {
    return PlatformError{pa_strerror(PA_ERR_TIMEOUT)};
  }
  if (pa_context_get_state(context) != PA_CONTEXT_READY) {
    return PlatformError{connection->lastError()};
  }
  return connection;
}

PulseConnection::Lock::Lock(PulseConnection& connection) : loop_(connection.loop_) {
  pa_threaded_mainloop_lock(loop_);
}

PulseConnection::Lock::~Lock() { pa_threaded_mainloop_unlock(loop_); }

// Waiting gives up the lock so that the event thread can run callbacks, and takes it back before
// done is tested again. A signal meant for something else only causes another round. Must not be
// called from the event thread itself.
bool PulseConnection::waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  if (done()) return true;
  std::pair<pa_threaded_mainloop*, bool> timer{loop_, false};
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  timeval deadline{};
  pa_timeval_add(pa_gettimeofday(&deadline),
                 static_cast<pa_usec_t>(limit.count()) * PA_USEC_PER_MSEC);
  pa_time_event* event = api->time_new(api, &deadline, signalOnTimer, &timer);
  while (!done() && !timer.second) pa_threaded_mainloop_wait(loop_);
  // The event points at the timer pair on this stack, so it has to go before the return.
  api->time_free(event);
  // Asked afresh, so a condition met just as the timer fired still counts as success.
  return done();
}

std::string PulseConnection::lastError() const {
  int error = context_ == nullptr ? PA_ERR_INTERNAL : pa_context_errno(context_);
  // A failure the server gave no number for must not read "OK".
  return pa_strerror(error == PA_OK ? PA_ERR_UNKNOWN : error);
}

void PulseConnectionSpare::offer(std::unique_ptr<PulseConnection> connection) {
  std::lock_guard lock(mutex_);
  connection_ = std::move(connection);
}

std::unique_ptr<PulseConnection> PulseConnectionSpare::take() {
  std::lock_guard lock(mutex_);
  // Moving out leaves null behind, so a second take without a new offer gets null.
  return std::move(connection_);
}

PulseAccess probePulseAccess(PulseConnectionSpare& spare) {
  auto opened = PulseConnection::open();
  if (auto* connection = std::get_if<std::unique_ptr<PulseConnection>>(&opened)) {
    spare.offer(std::move(*connection));
    return PulseAccess::granted;
  }
  // libpulse reports a refused client with its access error text; anything
  // else means there was no server to ask.
  const std::string& text = std::get<PlatformError>(opened).localizedDescription;
  return text == pa_strerror(PA_ERR_ACCESS) ? PulseAccess::refused : PulseAccess::unreachable;
}

}  // namespace speech::linux_backend

#include "speech/linux/pulse/pulse_capture_source.h"

#include <pulse/pulseaudio.h>

#include <initializer_list>
#include <vector>

namespace speech::linux_backend {
namespace {

struct SourceQuery {
  pa_threaded_mainloop* loop;
  std::string defaultName;
  std::vector<CaptureSource> microphones;  // sources that are not monitors
};

void onServerInfo(pa_context* /*context*/, const pa_server_info* info, void* data) {
  auto* query = static_cast<SourceQuery*>(data);
  if (info != nullptr && info->default_source_name != nullptr) {
    query->defaultName = info->default_source_name;
  }
  pa_threaded_mainloop_signal(query->loop, 0);
}

void onSourceInfo(pa_context* /*context*/, const pa_source_info* info, int eol, void* data) {
  auto* query = static_cast<SourceQuery*>(data);
  if (eol == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
    AudioFormat format{static_cast<double>(info->sample_spec.rate), info->sample_spec.channels};
    query->microphones.push_back({info->name, format});
  }
  if (eol != 0) pa_threaded_mainloop_signal(query->loop, 0);
}

// Runs introspection operations to their end, or gives up on them after the
// limit. They are all sent before the first answer is awaited: the server
// answers in order, so the start waits for one round trip, not one each.
bool complete(PulseConnection& connection, std::initializer_list<pa_operation*> operations) {
  bool sent = true;
  for (pa_operation* operation : operations) sent = sent && operation != nullptr;
  const auto finished = [&operations] {
    for (pa_operation* operation : operations) {
      if (operation != nullptr && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
        return false;
      }
    }
    return true;
  };
  const bool done = sent && connection.waitFor(finished, pulseReplyLimit);
  for (pa_operation* operation : operations) {
    if (operation == nullptr) continue;
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    pa_operation_unref(operation);
  }
  return done;
}

}  // namespace

std::optional<CaptureSource> findCaptureSource(PulseConnection& connection) {
  SourceQuery query{connection.loop(), {}, {}};
  PulseConnection::Lock lock(connection);
  if (!complete(connection,
                {pa_context_get_server_info(connection.context(), onServerInfo, &query),
                 pa_context_get_source_info_list(connection.context(), onSourceInfo, &query)})) {
    return std::nullopt;
  }
  for (const CaptureSource& source : query.microphones) {
    if (source.name == query.defaultName) return source;
  }
  if (query.microphones.empty()) return std::nullopt;
  return query.microphones.front();
}

}  // namespace speech::linux_backend

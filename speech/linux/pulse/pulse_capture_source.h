// Which PulseAudio source counts as the microphone.
#pragma once

#include <optional>
#include <string>

#include "speech/linux/pulse/pulse_connection.h"
#include "speech/speech_services.h"

namespace speech::linux_backend {

// A source to record from, with its native format.
struct CaptureSource {
  std::string name;
  AudioFormat format;
};

// The server's default source when it is not the monitor of a sink; else the
// first source that is not; else none. Recording the speakers is not a
// microphone. Call without holding the connection's lock.
std::optional<CaptureSource> findCaptureSource(PulseConnection& connection);

}  // namespace speech::linux_backend

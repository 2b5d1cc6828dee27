// The microphone over PulseAudio.
#pragma once

#include <memory>

#include "speech/linux/pulse/pulse_connection.h"
#include "speech/speech_services.h"

namespace speech::linux_backend {

// An engine whose input node is the server's default capture source (or, when
// that is a monitor, the first source that is not). No server, no source or
// only monitors of sinks give a format without channels. The tap gets
// bufferSize-frame float buffers from libpulse's event thread; if capture
// breaks off while running, it gets one buffer without channels, which the
// recognition request of this backend takes as a failure of the audio.
// The engine connects when first asked for its format, taking the spare
// connection if one is on offer by then.
std::unique_ptr<AudioEngine> makePulseAudioEngine(std::shared_ptr<PulseConnectionSpare> spare);

}  // namespace speech::linux_backend

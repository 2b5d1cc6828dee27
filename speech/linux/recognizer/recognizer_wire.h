// The messages between the listener and its recognizer process.
//
// They travel over one AF_UNIX SOCK_SEQPACKET connection, so each message
// arrives whole or not at all, even when its sender crashes mid-stream. A
// message is one kind byte followed by its payload.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "speech/linux/recognizer/model_reference.h"

namespace speech::linux_backend::wire {

enum class Kind : char {
  // listener → server: load this model in a fresh recognizer process, and
  // write its text in this style.
  load = 'M',
  // recognizer → listener: the model loaded and passed its checks; payload:
  // the sample rate the recognizer expects, in hertz, as decimal text.
  loaded = 'L',
  // listener → recognizer: 16-bit mono samples at that rate.
  audio = 'A',
  // listener → recognizer: no more audio; finish and report.
  end = 'E',
  // recognizer → listener: an utterance ended; payload: its text, ready to
  // show (empty when it had no words).
  utterance = 'U',
  // recognizer → listener: the text of the utterance in progress changed.
  hypothesis = 'H',
  // recognizer → listener: all audio is decoded and every utterance reported.
  finished = 'F',
  // recognizer → listener: the model did not load, or decoding failed;
  // payload: why, for a person.
  failed = 'X',
  // server → listener: the recognizer process is gone.
  gone = 'D',
};

// A received message.
struct Message {
  Kind kind;
  std::string payload;
};

// The largest message either side sends or accepts.
constexpr std::size_t maxMessage = std::size_t{64} * 1024;
// Audio goes in messages of at most this many samples.
constexpr std::size_t maxAudioSamples = 4096;

// Sends one message; false when the peer is gone.
bool send(int socket, Kind kind, std::string_view payload = {});
// Sends samples as audio messages; false when the peer is gone.
bool sendAudio(int socket, std::span<const std::int16_t> samples);
// Waits for the next message; nothing once the peer has closed its end or the
// connection failed.
std::optional<Message> receive(int socket);

// What a load message asks for.
struct Load {
  ModelReference model;
  TextStyle style;
};

// The payload of a load message: the engine's id, the language, the style
// ("p" to punctuate, "-" not to) and then each file, each ended by a NUL (no
// path or tag holds one). Decoding refuses a payload of another shape.
std::string encodeLoad(const Load& load);
std::optional<Load> decodeLoad(std::string_view payload);

// The samples an audio message carries.
std::vector<std::int16_t> decodeAudio(std::string_view payload);

}  // namespace speech::linux_backend::wire

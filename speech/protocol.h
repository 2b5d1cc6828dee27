// The listener's wire format: one compact JSON object per line on standard
// output, and the exit status that follows the last line.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "speech/speech_services.h"

namespace speech {

// A member's value: the listener only ever sends strings and Booleans.
using Value = std::variant<std::string, bool>;
// Members are written in the order given; readers find them by name.
using Event = std::vector<std::pair<std::string, Value>>;

// The four kinds of line, members in their documented order.
Event readyEvent(const std::string& localeIdentifier);
Event textEvent(const std::string& text, bool isFinal);
Event errorEvent(const std::string& code, const std::string& message);

// The compact JSON text of the event, without its line feed; none when a
// string in it is not valid UTF-8, because such a line cannot be encoded.
std::optional<std::string> encodeLine(const Event& event);

// Writes the event's line and one line feed under the output's lock, so lines
// from different threads never interleave; writes nothing when it cannot be
// encoded. Safe on any thread; never ends the process.
void emit(const Event& event);

// Writes the error line, then ends the process with status 1 through the
// platform, also when the line could not be written.
[[noreturn]] void fail(Platform& platform, const std::string& code, const std::string& message);

// Writes the final text line carrying `text`, then ends the process with
// status 0 through the platform, also when the line could not be written.
[[noreturn]] void emitFinalAndExit(Platform& platform, const std::string& text);

// Where lines go: standard output unless a test points them at a file of its
// own before any line is written. The program never calls this.
void redirectLines(std::FILE* output);

// The error catalogue. Messages are shown to the user as they are.
namespace codes {
inline constexpr std::string_view denied = "denied";
inline constexpr std::string_view unavailable = "unavailable";
inline constexpr std::string_view noMic = "no-mic";
inline constexpr std::string_view failed = "failed";
}  // namespace codes

namespace messages {
inline constexpr std::string_view speechOff =
    "Speech recognition is off for Tuvane: turn it on in System Settings \u2192 Privacy & "
    "Security \u2192 Speech Recognition";
inline constexpr std::string_view speechNotAllowed = "Speech recognition wasn't allowed";
inline constexpr std::string_view microphoneOff =
    "Tuvane can't use the microphone: turn it on in System Settings \u2192 Privacy & Security "
    "\u2192 Microphone";
// Follows the requested locale's identifier directly, hence the leading blank.
inline constexpr std::string_view unavailableSuffix =
    " can't be recognised on this Mac without sending audio away. Add it in System Settings "
    "\u2192 Keyboard \u2192 Dictation (Languages), then try again.";
inline constexpr std::string_view noMicrophone = "No microphone found";
// Precedes the audio engine's own description, hence the trailing blank.
inline constexpr std::string_view startFailedPrefix = "The microphone couldn't start: ";
}  // namespace messages

}  // namespace speech

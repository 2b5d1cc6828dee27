// The command stream of tuvane-input: the process state, the line loop, the
// command format with its typed reads, the modifier list and the dispatch.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/event_services.h"
#include "input/json.h"
#include "input/keyboard.h"

namespace input {

// One command: the members of one line's JSON object.
using Command = json::Object;

// The state that outlives a command. It is a struct passed to every branch
// rather than four globals so that each run (and each test) gets its own and
// the services stay injected; its members are created in declaration order,
// which is the required start-up order: source, pressed, last, keyCodes.
struct State {
  // Creates the event source from `services`, then the rest.
  explicit State(EventServices& services);

  EventServices& services;
  // Null when the service could make no source; events are then made without.
  std::unique_ptr<EventSource> source;
  // The button held by the last "mouseDown" that no "mouseUp" has followed.
  std::optional<MouseButton> pressed;
  // The most recent pointer position computed by a pointer command.
  Point last;
  KeyCodes keyCodes;
};

// Reads commands from `in` until its end and handles each in turn; returns
// the exit status, which is always 0. Writes nothing anywhere.
int run(EventServices& services, std::FILE* in);

// Runs one command to completion; never fails.
void handle(State& state, const Command& command);

// The modifier flags of the value found under "mods" (null when absent).
EventFlags flags(const json::Value* mods);

// The command's typed reads: none when the key is absent or ill-typed.
// A number is any JSON number (booleans are not numbers).
std::optional<double> numberAt(const Command& command, std::string_view key);
// A number whose value is whole and within the signed 64-bit range.
std::optional<std::int64_t> wholeNumberAt(const Command& command, std::string_view key);
const std::string* stringAt(const Command& command, std::string_view key);
// An array whose elements are all strings.
const std::vector<std::string>* stringListAt(const Command& command, std::string_view key);

}  // namespace input

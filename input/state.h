// The injector's state that outlives a command.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "input/event_services.h"
#include "input/key_codes.h"

namespace input {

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

}  // namespace input

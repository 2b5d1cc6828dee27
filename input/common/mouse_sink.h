// Posting one mouse event on a display server, the same way on every Linux
// backend.
//
// The host's modifier flags become real key presses held around the event,
// the pointer moves to the event's point, and a down or an up becomes a
// button transition. Which buttons an up lets go of is decided here alone,
// from what the server really holds (held_buttons.h), so that no backend
// releases a button it never pressed, nor keeps one the host let go of.
#pragma once

#include "input/common/held_buttons.h"
#include "input/common/recorded_events.h"
#include "input/event_services.h"

namespace input::common {

// The steps of one mouse event, each in a backend's own terms.
class MouseSink {
 public:
  virtual ~MouseSink() = default;
  // Presses the keys behind `flags` for the length of the event.
  virtual void modifiersDown(EventFlags flags) = 0;
  // Lets go of the keys the last modifiersDown pressed, last first.
  virtual void modifiersUp() = 0;
  // Moves the pointer to `point` in the global display space.
  virtual void moveTo(Point point) = 0;
  virtual void button(MouseButton button, bool down) = 0;
};

// Posts `event` (a Mouse record) through `sink`: modifiers down, the move, a
// press or the releases `held` gives for an up (every held button; none
// when nothing is held), modifiers up. `held` follows the presses.
void postMouse(const RecordedEvent& event, HeldButtons& held, MouseSink& sink);

}  // namespace input::common

#include "input/common/mouse_sink.h"

#include <optional>

namespace input::common {

void postMouse(const RecordedEvent& event, HeldButtons& held, MouseSink& sink) {
  sink.modifiersDown(event.flags);
  sink.moveTo(event.point);
  if (const std::optional<bool> press = buttonTransition(event.mouseType)) {
    if (*press) {
      held.press(event.button);
      sink.button(event.button, true);
    } else {
      // The host's up may name another button than the one held (a right
      // press, then an up without "button"): every held button goes up, so
      // the server holds none the host no longer records.
      for (MouseButton button : held.release(event.button)) {
        sink.button(button, false);
      }
    }
  }
  sink.modifiersUp();
}

}  // namespace input::common

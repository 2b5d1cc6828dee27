// The virtual pointer, bound to the main output so that absolute positions
// cover that output and not the whole layout.
#pragma once

#include <cstdint>
#include <memory>

#include "input/event_services.h"

struct wl_output;
struct zwlr_virtual_pointer_v1;

namespace input::wlroots {

class Connection;

class VirtualPointer {
 public:
  explicit VirtualPointer(Connection& connection);
  ~VirtualPointer();
  VirtualPointer(const VirtualPointer&) = delete;
  VirtualPointer& operator=(const VirtualPointer&) = delete;

  // The main output's rectangle with its top-left corner at (0, 0), after
  // following any change of outputs; empty when there is no output.
  Rect bounds();
  // Moves to a point of the main output (pixels from its top-left corner).
  void moveTo(Point point);
  // Presses or releases an evdev button.
  void button(std::uint32_t code, bool down);
  // Scrolls by pixels on each axis (positive vertical scrolls up, positive
  // horizontal left), with `verticalNotches` and `horizontalNotches` wheel
  // notches in the same directions.
  void wheel(std::int32_t vertical, std::int32_t horizontal, int verticalNotches,
             int horizontalNotches);

 private:
  // Rebinds to the main output when it changed since the pointer was made.
  void follow();
  std::uint32_t now() const;

  Connection& connection_;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  wl_output* boundTo_ = nullptr;
};

}  // namespace input::wlroots

// Pixel wheel deltas turned into the wheel-button clicks X knows.
#pragma once

#include <cstdint>
#include <vector>

namespace input::x11 {

// Pixels per wheel click: what Chromium and Firefox scroll for one notch of
// a wheel on X11 (Chromium: 53 px; Firefox: three lines of about 18 px).
inline constexpr int kPixelsPerWheelClick = 53;

// The X pointer buttons of the wheel: 4 up, 5 down, 6 left, 7 right.
inline constexpr unsigned kWheelUpButton = 4;
inline constexpr unsigned kWheelDownButton = 5;
inline constexpr unsigned kWheelLeftButton = 6;
inline constexpr unsigned kWheelRightButton = 7;

// Accumulates pixel deltas per axis and hands out whole clicks, carrying the
// remainder to the next delta so that many small deltas still scroll.
class WheelAccumulator {
 public:
  // The wheel buttons to click, in order, for a vertical and a horizontal
  // delta in pixels. Positive vertical scrolls up and positive horizontal
  // scrolls left, as on the host's own platform.
  std::vector<unsigned> clicksFor(std::int32_t vertical, std::int32_t horizontal);

 private:
  std::int64_t vertical_ = 0;
  std::int64_t horizontal_ = 0;
};

}  // namespace input::x11

// Pixel wheel deltas turned into the whole wheel notches that Linux input
// stacks know (X11 wheel buttons, Wayland discrete axis steps).
#pragma once

#include <cstdint>

namespace input::common {

// Pixels per wheel notch: what Chromium and Firefox scroll for one notch of
// a wheel on Linux (Chromium: 53 px; Firefox: three lines of about 18 px).
inline constexpr int kPixelsPerWheelNotch = 53;

// Whole notches per axis, with the host's signs: positive vertical scrolls
// up, positive horizontal scrolls left.
struct Notches {
  int vertical = 0;
  int horizontal = 0;

  bool operator==(const Notches&) const = default;
};

// Accumulates pixel deltas per axis and hands out whole notches, carrying the
// remainder to the next delta so that many small deltas still scroll.
class WheelAccumulator {
 public:
  Notches notchesFor(std::int32_t vertical, std::int32_t horizontal);

 private:
  std::int64_t vertical_ = 0;
  std::int64_t horizontal_ = 0;
};

}  // namespace input::common

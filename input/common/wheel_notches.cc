#include "input/common/wheel_notches.h"

namespace input::common {
namespace {

// The whole notches in `pending`, which keeps what is left (truncation
// toward zero leaves a remainder of the same sign).
int drain(std::int64_t& pending) {
  const std::int64_t whole = pending / kPixelsPerWheelNotch;
  pending -= whole * kPixelsPerWheelNotch;
  return static_cast<int>(whole);
}

}  // namespace

Notches WheelAccumulator::notchesFor(std::int32_t vertical, std::int32_t horizontal) {
  vertical_ += vertical;
  horizontal_ += horizontal;
  return Notches{drain(vertical_), drain(horizontal_)};
}

}  // namespace input::common

/*
 * Adds each pixel delta to its axis's running total, then takes whole clicks out of that total as
 * button numbers, vertical ones before horizontal.
 */
#include "input/x11/x11_wheel.h"

namespace input::x11 {
namespace {

void drain(std::int64_t& pending, unsigned positiveButton, unsigned negativeButton,
           std::vector<unsigned>& clicks) {
  // A total of 120 gives two clicks and keeps 14 for the next call.
  while (pending >= kPixelsPerWheelClick) {
    clicks.push_back(positiveButton);
    pending -= kPixelsPerWheelClick;
  }
  while (pending <= -kPixelsPerWheelClick) {
    clicks.push_back(negativeButton);
    pending += kPixelsPerWheelClick;
  }
}

}  // namespace

std::vector<unsigned> WheelAccumulator::clicksFor(std::int32_t vertical, std::int32_t horizontal) {
  std::vector<unsigned> clicks;
  vertical_ += vertical;
  horizontal_ += horizontal;
  drain(vertical_, kWheelUpButton, kWheelDownButton, clicks);
  drain(horizontal_, kWheelLeftButton, kWheelRightButton, clicks);
  return clicks;
}

}  // namespace input::x11

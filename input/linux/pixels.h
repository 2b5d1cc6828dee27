// Where a point of the global display space lands, in whole pixels.
#pragma once

#include "input/event_services.h"

namespace input::common {

struct Pixel {
  int x = 0;
  int y = 0;
};

// The pixel a point lands on, kept inside `rect` so that a point on the far
// edge (a fraction of exactly 1) hits the last pixel row or column.
Pixel pixelInside(Point point, const Rect& rect);

}  // namespace input::common

// Where a point of the global display space lands on a pixel grid.
#pragma once

#include "input/event_services.h"

namespace input::common {

struct Pixel {
  int x = 0;
  int y = 0;
};

// The pixel a point in root coordinates lands on, kept inside `rect` so that
// a point on the rectangle's far edge (a fraction of exactly 1) hits its last
// pixel row or column rather than the one beside the display.
Pixel pixelInside(Point point, const Rect& rect);

}  // namespace input::common

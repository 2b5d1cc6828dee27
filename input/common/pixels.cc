#include "input/common/pixels.h"

#include <algorithm>
#include <cmath>

namespace input::common {

Pixel pixelInside(Point point, const Rect& rect) {
  // Flooring gives each pixel the same share of the fractions; only the far
  // edge itself needs pulling back by one.
  auto axis = [](double value, double origin, double extent) {
    const double last = origin + std::max(extent, 1.0) - 1.0;
    const double pixel = std::floor(std::isfinite(value) ? value : origin);
    return static_cast<int>(std::clamp(pixel, origin, last));
  };
  return Pixel{axis(point.x, rect.x, rect.width), axis(point.y, rect.y, rect.height)};
}

}  // namespace input::common

#include "input/common/pixels.h"

#include <gtest/gtest.h>

#include <limits>

namespace input::common {
namespace {

TEST(PixelInsideTest, FractionsOfTheDisplayLandOnItsPixels) {
  const Rect display{1000, 200, 800, 600};
  struct Case {
    Point point;
    int x;
    int y;
  };
  const Case cases[] = {
      {{1000, 200}, 1000, 200},       // fraction 0: first pixel
      {{1400, 500}, 1400, 500},       // fraction 0.5
      {{1800, 800}, 1799, 799},       // fraction 1: last pixel, not the one beside
      {{1799.99, 799.5}, 1799, 799},  // just inside the far edge
      {{1000.7, 200.2}, 1000, 200},   // fractions of a pixel floor
      {{0, 0}, 1000, 200},            // outside: pulled onto the display
      {{std::numeric_limits<double>::infinity(), -1e300}, 1000, 200},
  };
  for (const Case& c : cases) {
    const Pixel pixel = pixelInside(c.point, display);
    EXPECT_EQ(pixel.x, c.x) << c.point.x;
    EXPECT_EQ(pixel.y, c.y) << c.point.y;
  }
}

TEST(PixelInsideTest, AnEmptyRectangleStillGivesItsOrigin) {
  const Pixel pixel = pixelInside(Point{5, 5}, Rect{3, 4, 0, 0});
  EXPECT_EQ(pixel.x, 3);
  EXPECT_EQ(pixel.y, 4);
}

}  // namespace
}  // namespace input::common

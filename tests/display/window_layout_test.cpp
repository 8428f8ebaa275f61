#include "display/window_layout.hpp"

#include <gtest/gtest.h>

namespace display::window {
namespace {

TEST(WindowLayout, TheWindowOpensAtTheLargestFactorTheDesktopHolds) {
  struct Case {
    Size image, desktop;
    int factor;
  } cases[] = {
      {{720, 400}, {1920, 1080}, 2}, {{720, 540}, {1920, 1040}, 1},  // --aspect on a desktop with a panel
      {{720, 540}, {3840, 2160}, 4}, {{640, 400}, {1280, 800}, 2},
      {{720, 400}, {640, 480}, 1},  // too small for the image: it opens at its own size all the same
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.desktop.width) + "x" + std::to_string(c.desktop.height));
    EXPECT_EQ(OpeningFactor(c.image, c.desktop), c.factor);
  }
}

TEST(WindowLayout, TheImageIsScaledByAWholeFactorAndCentred) {
  struct Case {
    Size image, area;
    Placement placed;
  } cases[] = {
      {{720, 400}, {1440, 800}, {0, 0, 1440, 800}},
      {{720, 400}, {1500, 900}, {30, 50, 1440, 800}},
      {{640, 400}, {1440, 800}, {80, 0, 1280, 800}},  // 8-dot characters in a window opened for 9
      {{720, 400}, {2200, 820}, {380, 10, 1440, 800}},
      {{720, 540}, {2170, 1630}, {5, 5, 2160, 1620}},
      // Smaller than the image: shrunk to the tighter side, its shape kept.
      {{720, 400}, {360, 400}, {0, 100, 360, 200}},
      {{720, 400}, {720, 200}, {180, 0, 360, 200}},
      {{720, 400}, {0, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.area.width) + "x" + std::to_string(c.area.height));
    const Placement p = Place(c.image, c.area);
    EXPECT_EQ(p, c.placed) << p.x << "," << p.y << " " << p.width << "x" << p.height;
  }
}

}  // namespace
}  // namespace display::window

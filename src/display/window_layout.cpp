/*
 * Fits the picture into a desktop or a drawable area with integer arithmetic, the narrower side
 * deciding the factor.
 */
#include "display/window_layout.hpp"

#include <algorithm>
#include <cstdint>

namespace display::window {

int OpeningFactor(Size image, Size desktop) {
  if (image.width <= 0 || image.height <= 0) return 1;
  // A 720x400 image on a 1920x1080 desktop gives min(2, 2) = 2.
  return std::max(1, std::min(desktop.width / image.width, desktop.height / image.height));
}

Placement Place(Size image, Size area) {
  // An empty image or area gives an all-zero placement, which also keeps the divisions below from
  // dividing by zero.
  if (image.width <= 0 || image.height <= 0 || area.width <= 0 || area.height <= 0) return {};
  const int factor = std::min(area.width / image.width, area.height / image.height);
  int width = image.width * factor, height = image.height * factor;
  if (factor == 0) {
    // Shrunk by whichever side is the tighter fit.
    const bool by_width = int64_t{area.width} * image.height <= int64_t{area.height} * image.width;
    // 720x400 in an area of 360x400 is bound by its width: 360 wide, 360 * 400 / 720 = 200 high,
    // placed at y = 100. The products are 64-bit so that large sizes cannot overflow.
    width = by_width ? area.width : int(int64_t{area.height} * image.width / image.height);
    height = by_width ? int(int64_t{area.width} * image.height / image.width) : area.height;
  }
  return {(area.width - width) / 2, (area.height - height) / 2, width, height};
}

}  // namespace display::window
